// Linked with the whole object core and port and nothing above them, so the
// link fails when the core calls up into the class or text layers.
int main() {
    return 0;
}
