#pragma once
// Ed25519 signatures (the software updater's archive signatures). Public keys are the 32 raw
// bytes, private keys the 32-byte seed, signatures 64 raw bytes over the whole message.

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

#include "platform/core/Expected.h"
#include "platform/crypto/CryptoError.h"
#include "platform/crypto/SecretBytes.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace platform::crypto {

class Ed25519PublicKey {
public:
    Ed25519PublicKey() = default;
    static Expected<Ed25519PublicKey, CryptoError> fromRaw(QByteArrayView bytes);  // 32 bytes
    QByteArray raw() const;
    bool isNull() const { return !key_; }

private:
    friend class Ed25519PrivateKey;
    friend Expected<void, CryptoError> ed25519Verify(const Ed25519PublicKey&, QByteArrayView, QByteArrayView);
    explicit Ed25519PublicKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

class Ed25519PrivateKey {
public:
    Ed25519PrivateKey() = default;
    static Ed25519PrivateKey generate();
    static Expected<Ed25519PrivateKey, CryptoError> fromRaw(QByteArrayView seed);  // 32 bytes
    SecretBytes raw() const;
    Ed25519PublicKey publicKey() const;
    bool isNull() const { return !key_; }

private:
    friend Expected<QByteArray, CryptoError> ed25519Sign(const Ed25519PrivateKey&, QByteArrayView);
    explicit Ed25519PrivateKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

// 64 bytes.
Expected<QByteArray, CryptoError> ed25519Sign(const Ed25519PrivateKey& key, QByteArrayView message);
// invalidSignature when the signature is not 64 bytes or does not verify.
Expected<void, CryptoError> ed25519Verify(const Ed25519PublicKey& key, QByteArrayView message,
                                          QByteArrayView signature);

}  // namespace platform::crypto
