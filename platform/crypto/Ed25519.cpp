#include "platform/crypto/Ed25519.h"

#include <openssl/evp.h>

#include "platform/crypto/OpenSslHandles.h"

namespace platform::crypto {

namespace {

using namespace detail;

constexpr std::size_t keySize = 32;
constexpr std::size_t signatureSize = 64;

}  // namespace

Expected<Ed25519PublicKey, CryptoError> Ed25519PublicKey::fromRaw(QByteArrayView bytes) {
    if (std::size_t(bytes.size()) != keySize) return unexpected(CryptoError::invalidPublicKey);
    auto key = sharePkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(bytes), keySize));
    if (!key) return unexpected(CryptoError::invalidPublicKey);
    return Ed25519PublicKey(std::move(key));
}

QByteArray Ed25519PublicKey::raw() const {
    if (!key_) return {};
    QByteArray out(qsizetype(keySize), '\0');
    std::size_t length = keySize;
    if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1 ||
        length != keySize)
        return {};
    return out;
}

Ed25519PrivateKey Ed25519PrivateKey::generate() {
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) return {};
    return Ed25519PrivateKey(sharePkey(key));
}

Expected<Ed25519PrivateKey, CryptoError> Ed25519PrivateKey::fromRaw(QByteArrayView seed) {
    if (std::size_t(seed.size()) != keySize) return unexpected(CryptoError::invalidPrivateKey);
    auto key = sharePkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(seed), keySize));
    if (!key) return unexpected(CryptoError::invalidPrivateKey);
    return Ed25519PrivateKey(std::move(key));
}

SecretBytes Ed25519PrivateKey::raw() const {
    if (!key_) return {};
    SecretBytes out(keySize);
    std::size_t length = keySize;
    if (EVP_PKEY_get_raw_private_key(key_.get(), out.data(), &length) != 1 || length != keySize) return {};
    return out;
}

Ed25519PublicKey Ed25519PrivateKey::publicKey() const {
    if (!key_) return {};
    unsigned char bytes[keySize];
    std::size_t length = keySize;
    if (EVP_PKEY_get_raw_public_key(key_.get(), bytes, &length) != 1 || length != keySize) return {};
    return Ed25519PublicKey(sharePkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes, keySize)));
}

Expected<QByteArray, CryptoError> ed25519Sign(const Ed25519PrivateKey& key, QByteArrayView message) {
    if (!key.key_) return unexpected(CryptoError::invalidPrivateKey);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.key_.get()) != 1)
        return unexpected(CryptoError::internalError);
    QByteArray signature(qsizetype(signatureSize), '\0');
    std::size_t length = signatureSize;
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytesOf(message),
                       std::size_t(message.size())) != 1 ||
        length != signatureSize)
        return unexpected(CryptoError::internalError);
    return signature;
}

Expected<void, CryptoError> ed25519Verify(const Ed25519PublicKey& key, QByteArrayView message,
                                          QByteArrayView signature) {
    if (!key.key_) return unexpected(CryptoError::invalidPublicKey);
    if (std::size_t(signature.size()) != signatureSize) return unexpected(CryptoError::invalidSignature);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.key_.get()) != 1)
        return unexpected(CryptoError::internalError);
    if (EVP_DigestVerify(ctx.get(), bytesOf(signature), signatureSize, bytesOf(message), std::size_t(message.size())) !=
        1)
        return unexpected(CryptoError::invalidSignature);
    return {};
}

}  // namespace platform::crypto
