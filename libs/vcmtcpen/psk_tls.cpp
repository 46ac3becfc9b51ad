/*
 * Makes OpenSSL contexts for TLS 1.3 that authenticate by a key stretched from a passphrase.
 * NewPskContext keeps a heap copy of the key in the context's ex data and installs one callback:
 * UseSession offers the key on the client, FindSession looks it up on the server. Both get their
 * session from SessionFor, which reads the key back through the connection's context.
 */
#include "libs/vcmtcpen/psk_tls.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace vcmtcp {
namespace {

constexpr char kIdentity[] = "vcmtcpen-session";
constexpr unsigned char kSalt[] = "vcmtcpen session key 1";
constexpr int kIterations = 100000;
// TLS_AES_128_GCM_SHA256
constexpr unsigned char kCipher[] = {0x13, 0x01};

int KeyIndex();

PskKey* KeyOf(SSL* ssl) {
    return static_cast<PskKey*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), KeyIndex()));
}

// Makes a new session per call. The callbacks pass it to OpenSSL through *out, and OpenSSL then
// owns it.
SSL_SESSION* SessionFor(SSL* ssl) {
    const SSL_CIPHER* cipher = SSL_CIPHER_find(ssl, kCipher);
    PskKey* key = KeyOf(ssl);
    if (!cipher || !key)
        return nullptr;
    SSL_SESSION* s = SSL_SESSION_new();
    if (!s)
        return nullptr;
    if (!SSL_SESSION_set1_master_key(s, key->data(), key->size()) ||
        !SSL_SESSION_set_cipher(s, cipher) || !SSL_SESSION_set_protocol_version(s, TLS1_3_VERSION)) {
        SSL_SESSION_free(s);
        return nullptr;
    }
    return s;
}

int UseSession(SSL* ssl, const EVP_MD* md, const unsigned char** id, size_t* idLen,
               SSL_SESSION** out) {
    *out = nullptr;
    SSL_SESSION* s = SessionFor(ssl);
    if (!s)
        return 0;
    // md is set when a hash has already been settled. On a mismatch, 1 with a null *out offers no
    // key, whereas 0 would report an error.
    if (md && md != SSL_CIPHER_get_handshake_digest(SSL_SESSION_get0_cipher(s))) {
        SSL_SESSION_free(s);
        return 1;
    }
    *id = reinterpret_cast<const unsigned char*>(kIdentity);
    *idLen = sizeof kIdentity - 1;
    *out = s;
    return 1;
}

int FindSession(SSL* ssl, const unsigned char* id, size_t idLen, SSL_SESSION** out) {
    *out = nullptr;
    if (idLen != sizeof kIdentity - 1 || std::memcmp(id, kIdentity, idLen) != 0)
        return 1; // unknown identity: the handshake fails
    *out = SessionFor(ssl);
    return *out ? 1 : 0;
}

void FreeKey(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    if (ptr) {
        OPENSSL_cleanse(ptr, sizeof(PskKey));
        delete static_cast<PskKey*>(ptr);
    }
}

int KeyIndex() {
    // Registered once per process. FreeKey is tied to the index, so freeing a context wipes its
    // key.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeKey);
    return index;
}

} // namespace

bool DerivePsk(std::string_view passphrase, PskKey* key) {
    return PKCS5_PBKDF2_HMAC(passphrase.data(), int(passphrase.size()), kSalt, sizeof kSalt - 1,
                             kIterations, EVP_sha256(), int(key->size()), key->data()) == 1;
}

SSL_CTX* NewPskContext(bool server, const PskKey& key) {
    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!ctx)
        return nullptr;
    auto* copy = new PskKey(key);
    // Until the context has taken the copy, it belongs to this function and must be wiped by hand.
    if (KeyIndex() < 0 || !SSL_CTX_set_ex_data(ctx, KeyIndex(), copy)) {
        FreeKey(nullptr, copy, nullptr, 0, 0, nullptr);
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256");
    // Session tickets would only be another way in.
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    // Lets a retried SSL_write pass the same bytes from another address, as after an output buffer
    // was reallocated.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (server)
        SSL_CTX_set_psk_find_session_callback(ctx, FindSession);
    else
        SSL_CTX_set_psk_use_session_callback(ctx, UseSession);
    return ctx;
}

void FreePskContext(SSL_CTX* ctx) {
    SSL_CTX_free(ctx); // the key goes with its ex data, wiped
}

} // namespace vcmtcp
