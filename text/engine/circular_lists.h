// Circular doubly linked lists whose head is a node of the same shape, as
// the engine keeps its contexts, text objects and shared sets. A node is any
// struct with `prev` and `next` members, in either order; a lone or unlinked
// node has both links null, an empty head points at itself.
#pragma once

template <typename Node> void TEListInitHead(Node& head) {
    head.prev = head.next = &head;
}

template <typename Node> bool TEListIsEmpty(const Node& head) {
    return head.next == &head;
}

// Takes the node out and clears its links; a list of one node becomes empty.
template <typename Node> void TEListUnlink(Node& node) {
    if (node.next && node.prev) {
        node.prev->next = node.next;
        node.next->prev = node.prev;
    }
    node.prev = node.next = nullptr;
}

template <typename Node> void TEListInsertBefore(Node& node, Node& at) {
    node.next = &at;
    node.prev = at.prev;
    at.prev->next = &node;
    at.prev = &node;
}

template <typename Node> void TEListInsertAfter(Node& node, Node& at) {
    node.prev = &at;
    node.next = at.next;
    at.next->prev = &node;
    at.next = &node;
}

// Appending to a list is inserting before its head.
template <typename Node> void TEListLinkAfter(Node& node, Node& head) {
    TEListInsertBefore(node, head);
}

// Whether the links around the node agree with each other.
template <typename Node> bool TEListCheck(const Node& node) {
    return node.next && node.prev && node.next->prev == &node && node.prev->next == &node;
}
