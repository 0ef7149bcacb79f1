#include "platform/crypto/AesGcm.h"

#include <algorithm>
#include <climits>

#include "platform/crypto/OpenSslHandles.h"
#include "platform/crypto/Random.h"

namespace platform::crypto::aesgcm {

namespace {

using detail::bytesOf;
using detail::CipherCtx;

const EVP_CIPHER* cipherFor(const SymmetricKey& key) {
    switch (key.bytes().size()) {
        case 16:
            return EVP_aes_128_gcm();
        case 24:
            return EVP_aes_192_gcm();
        case 32:
            return EVP_aes_256_gcm();
        default:
            return nullptr;
    }
}

// Feeds `in` through EVP_*Update in chunks small enough for its int lengths.
template <class Update>
bool updateInChunks(EVP_CIPHER_CTX* ctx, Update update, QByteArrayView in, unsigned char* out) {
    qsizetype offset = 0;
    while (offset < in.size()) {
        const int chunk = int(std::min<qsizetype>(in.size() - offset, INT_MAX / 2));
        int written = 0;
        if (update(ctx, out ? out + offset : nullptr, &written, bytesOf(in) + offset, chunk) != 1) return false;
        if (out && written != chunk) return false;
        offset += chunk;
    }
    return true;
}

// Creates a context keyed with `key` and `nonce` (sizes checked by the callers).
CipherCtx makeContext(const EVP_CIPHER* cipher, const SymmetricKey& key, QByteArrayView nonce, bool encrypt) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return {};
    auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    if (init(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1) return {};
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1) return {};
    if (init(ctx.get(), nullptr, nullptr, key.bytes().data(), bytesOf(nonce)) != 1) return {};
    return ctx;
}

}  // namespace

Expected<SealedBox, CryptoError> seal(const SymmetricKey& key, QByteArrayView plaintext, QByteArrayView aad,
                                      std::optional<QByteArray> nonce) {
    const EVP_CIPHER* cipher = cipherFor(key);
    if (!cipher) return unexpected(CryptoError::invalidKeySize);
    SealedBox box;
    if (nonce) {
        if (nonce->size() != nonceSize) return unexpected(CryptoError::invalidNonceSize);
        box.nonce = *nonce;
    } else {
        auto fresh = randomBytes(nonceSize);
        if (!fresh) return unexpected(fresh.error());
        box.nonce = std::move(fresh).value();
    }

    CipherCtx ctx = makeContext(cipher, key, box.nonce, true);
    if (!ctx) return unexpected(CryptoError::internalError);
    if (!updateInChunks(ctx.get(), EVP_EncryptUpdate, aad, nullptr)) return unexpected(CryptoError::internalError);
    box.ciphertext.resize(plaintext.size());
    if (!updateInChunks(ctx.get(), EVP_EncryptUpdate, plaintext,
                        reinterpret_cast<unsigned char*>(box.ciphertext.data())))
        return unexpected(CryptoError::internalError);
    unsigned char tail[16];
    int tailLength = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), tail, &tailLength) != 1 || tailLength != 0)
        return unexpected(CryptoError::internalError);
    box.tag.resize(tagSize);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, box.tag.data()) != 1)
        return unexpected(CryptoError::internalError);
    return box;
}

Expected<QByteArray, CryptoError> open(const SymmetricKey& key, const SealedBox& box, QByteArrayView aad) {
    const EVP_CIPHER* cipher = cipherFor(key);
    if (!cipher) return unexpected(CryptoError::invalidKeySize);
    if (box.nonce.size() != nonceSize) return unexpected(CryptoError::invalidNonceSize);
    if (box.tag.size() != tagSize) return unexpected(CryptoError::invalidInput);

    CipherCtx ctx = makeContext(cipher, key, box.nonce, false);
    if (!ctx) return unexpected(CryptoError::internalError);
    if (!updateInChunks(ctx.get(), EVP_DecryptUpdate, aad, nullptr)) return unexpected(CryptoError::internalError);
    QByteArray plaintext(box.ciphertext.size(), Qt::Uninitialized);
    if (!updateInChunks(ctx.get(), EVP_DecryptUpdate, box.ciphertext,
                        reinterpret_cast<unsigned char*>(plaintext.data())))
        return unexpected(CryptoError::internalError);
    QByteArray tag = box.tag;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1)
        return unexpected(CryptoError::internalError);
    unsigned char tail[16];
    int tailLength = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), tail, &tailLength) != 1) {
        // Never hand out bytes that failed authentication.
        plaintext.fill('\0');
        return unexpected(CryptoError::authenticationFailure);
    }
    return plaintext;
}

Expected<SealedBox, CryptoError> boxFromCombined(QByteArrayView combined) {
    if (combined.size() < nonceSize + tagSize) return unexpected(CryptoError::invalidInput);
    const qsizetype textSize = combined.size() - nonceSize - tagSize;
    SealedBox box;
    box.nonce = combined.first(nonceSize).toByteArray();
    box.ciphertext = combined.sliced(nonceSize, textSize).toByteArray();
    box.tag = combined.last(tagSize).toByteArray();
    return box;
}

Expected<SealedBox, CryptoError> boxFromRecord(QByteArrayView record) {
    if (record.size() < nonceSize + tagSize) return unexpected(CryptoError::invalidInput);
    const qsizetype textSize = record.size() - nonceSize - tagSize;
    SealedBox box;
    box.ciphertext = record.first(textSize).toByteArray();
    box.tag = record.sliced(textSize, tagSize).toByteArray();
    box.nonce = record.last(nonceSize).toByteArray();
    return box;
}

Expected<QByteArray, CryptoError> sealCombined(const SymmetricKey& key, QByteArrayView plaintext, QByteArrayView aad,
                                               std::optional<QByteArray> nonce) {
    auto box = seal(key, plaintext, aad, std::move(nonce));
    if (!box) return unexpected(box.error());
    return box->combined();
}

Expected<QByteArray, CryptoError> openCombined(const SymmetricKey& key, QByteArrayView combined, QByteArrayView aad) {
    if (!cipherFor(key)) return unexpected(CryptoError::invalidKeySize);
    auto box = boxFromCombined(combined);
    if (!box) return unexpected(box.error());
    return open(key, *box, aad);
}

Expected<QByteArray, CryptoError> sealRecord(const SymmetricKey& key, QByteArrayView plaintext, QByteArrayView aad,
                                             std::optional<QByteArray> nonce) {
    auto box = seal(key, plaintext, aad, std::move(nonce));
    if (!box) return unexpected(box.error());
    return box->record();
}

Expected<QByteArray, CryptoError> openRecord(const SymmetricKey& key, QByteArrayView record, QByteArrayView aad) {
    if (!cipherFor(key)) return unexpected(CryptoError::invalidKeySize);
    auto box = boxFromRecord(record);
    if (!box) return unexpected(box.error());
    return open(key, *box, aad);
}

}  // namespace platform::crypto::aesgcm
