#include "platform/crypto/P256.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/ecdsa.h>
#include <openssl/encoder.h>
#include <openssl/obj_mac.h>

#include <QtGlobal>
#include <cstring>

#include "platform/crypto/Hkdf.h"
#include "platform/crypto/OpenSslHandles.h"
#include "platform/crypto/Random.h"

namespace platform::crypto {

namespace {

using namespace detail;

constexpr int coordinateSize = 32;
constexpr int x963Size = 1 + 2 * coordinateSize;
constexpr char groupName[] = "prime256v1";

EcGroup makeGroup() { return EcGroup(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

bool hasP256Group(EVP_PKEY* key) {
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
    char name[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) != 1) return false;
    return std::strcmp(name, groupName) == 0;
}

// An EVP_PKEY from an uncompressed point (already checked to lie on the curve) and, for a key
// pair, the private scalar.
std::shared_ptr<EVP_PKEY> buildKey(const unsigned char* point, const BIGNUM* scalar) {
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder) return {};
    if (OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0) != 1) return {};
    if (OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point, x963Size) != 1) return {};
    if (scalar && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar) != 1) return {};
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    if (!params) return {};
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return {};
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return {};
    return sharePkey(key);
}

// Decodes a 65-byte 0x04 ‖ X ‖ Y point; null unless it is a point of the curve.
EcPoint decodePoint(const EC_GROUP* group, QByteArrayView bytes, BN_CTX* bn) {
    // OpenSSL also takes compressed and hybrid forms; only the uncompressed one is ours.
    if (bytes.size() != x963Size || static_cast<unsigned char>(bytes[0]) != 0x04) return {};
    EcPoint point(EC_POINT_new(group));
    if (!point) return {};
    if (EC_POINT_oct2point(group, point.get(), bytesOf(bytes), x963Size, bn) != 1) return {};
    if (EC_POINT_is_at_infinity(group, point.get()) || EC_POINT_is_on_curve(group, point.get(), bn) != 1) return {};
    return point;
}

QByteArray encodePoint(const EC_GROUP* group, const EC_POINT* point, BN_CTX* bn) {
    QByteArray bytes(x963Size, Qt::Uninitialized);
    if (EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, reinterpret_cast<unsigned char*>(bytes.data()),
                           x963Size, bn) != std::size_t(x963Size)) {
        return {};
    }
    return bytes;
}

// True when Y is the smaller of Y and p − Y, so X alone names the point.
bool isCompact(const EC_GROUP* group, const EC_POINT* point, BN_CTX* bn) {
    Bignum p(BN_new()), x(BN_new()), y(BN_new()), negY(BN_new());
    if (!p || !x || !y || !negY) return false;
    if (EC_GROUP_get_curve(group, p.get(), nullptr, nullptr, bn) != 1) return false;
    if (EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), bn) != 1) return false;
    if (BN_sub(negY.get(), p.get(), y.get()) != 1) return false;
    return BN_cmp(y.get(), negY.get()) <= 0;
}

enum class ScalarCheck { ok, outOfRange, failed };

// Builds a key pair from a scalar in [1, n−1]; with `compact`, replaces d by n − d when that
// gives the point with the smaller Y (the same X, the other Y).
ScalarCheck keyFromScalar(BIGNUM* scalar, bool compact, std::shared_ptr<EVP_PKEY>& out) {
    EcGroup group = makeGroup();
    BnCtx bn(BN_CTX_secure_new());
    if (!group || !bn) return ScalarCheck::failed;
    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    if (BN_is_zero(scalar) || BN_is_negative(scalar) || BN_cmp(scalar, order) >= 0) return ScalarCheck::outOfRange;
    BN_set_flags(scalar, BN_FLG_CONSTTIME);

    EcPoint point(EC_POINT_new(group.get()));
    if (!point || EC_POINT_mul(group.get(), point.get(), scalar, nullptr, nullptr, bn.get()) != 1)
        return ScalarCheck::failed;
    if (compact && !isCompact(group.get(), point.get(), bn.get())) {
        if (BN_sub(scalar, order, scalar) != 1) return ScalarCheck::failed;
        if (EC_POINT_invert(group.get(), point.get(), bn.get()) != 1) return ScalarCheck::failed;
    }
    const QByteArray encoded = encodePoint(group.get(), point.get(), bn.get());
    if (encoded.isEmpty()) return ScalarCheck::failed;
    out = buildKey(bytesOf(encoded), scalar);
    return out ? ScalarCheck::ok : ScalarCheck::failed;
}

Bignum scalarFromBytes(const unsigned char* bytes, int size) {
    Bignum scalar(BN_secure_new());
    if (!scalar || !BN_bin2bn(bytes, size, scalar.get())) return {};
    return scalar;
}

QByteArray ecdsaDerToRaw(const unsigned char* der, std::size_t length) {
    const unsigned char* cursor = der;
    std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>> signature(d2i_ECDSA_SIG(nullptr, &cursor, long(length)));
    if (!signature) return {};
    QByteArray raw(2 * coordinateSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), out, coordinateSize) != coordinateSize ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), out + coordinateSize, coordinateSize) != coordinateSize) {
        return {};
    }
    return raw;
}

QByteArray ecdsaRawToDer(QByteArrayView raw) {
    std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>> signature(ECDSA_SIG_new());
    if (!signature) return {};
    BIGNUM* r = BN_bin2bn(bytesOf(raw), coordinateSize, nullptr);
    BIGNUM* s = BN_bin2bn(bytesOf(raw) + coordinateSize, coordinateSize, nullptr);
    if (!r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature.get(), &der);
    if (length <= 0) return {};
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace

// ---- P256PublicKey ----

Expected<P256PublicKey, CryptoError> P256PublicKey::fromX963(QByteArrayView bytes) {
    EcGroup group = makeGroup();
    BnCtx bn(BN_CTX_new());
    if (!group || !bn) return unexpected(CryptoError::internalError);
    if (!decodePoint(group.get(), bytes, bn.get())) return unexpected(CryptoError::invalidPublicKey);
    auto key = buildKey(bytesOf(bytes), nullptr);
    if (!key) return unexpected(CryptoError::invalidPublicKey);
    return P256PublicKey(std::move(key));
}

QByteArray P256PublicKey::x963() const {
    if (!key_) return {};
    Bignum x(BN_new()), y(BN_new());
    if (!x || !y) return {};
    EVP_PKEY* key = key_.get();
    BIGNUM* px = nullptr;
    BIGNUM* py = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &px) != 1) return {};
    x.reset(px);
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &py) != 1) return {};
    y.reset(py);
    QByteArray bytes(x963Size, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    out[0] = 0x04;
    if (BN_bn2binpad(x.get(), out + 1, coordinateSize) != coordinateSize ||
        BN_bn2binpad(y.get(), out + 1 + coordinateSize, coordinateSize) != coordinateSize) {
        return {};
    }
    return bytes;
}

// ---- P256PrivateKey ----

P256PrivateKey P256PrivateKey::generate(bool compactRepresentable) {
    // The scalar comes from the process's random source, so tests can make keys repeatable.
    // A uniform 256-bit value is below the group order with overwhelming probability.
    for (int attempt = 0; attempt < 64; ++attempt) {
        SecretBytes candidate(coordinateSize);
        if (!fillRandom(candidate.data(), candidate.size()))
            qFatal("P256PrivateKey::generate: the random source failed");
        Bignum scalar = scalarFromBytes(candidate.data(), coordinateSize);
        if (!scalar) qFatal("P256PrivateKey::generate: out of memory");
        std::shared_ptr<EVP_PKEY> key;
        switch (keyFromScalar(scalar.get(), compactRepresentable, key)) {
            case ScalarCheck::ok:
                return P256PrivateKey(std::move(key));
            case ScalarCheck::outOfRange:
                continue;
            case ScalarCheck::failed:
                qFatal("P256PrivateKey::generate: key construction failed");
        }
    }
    qFatal("P256PrivateKey::generate: the random source gives no usable scalar");
}

Expected<P256PrivateKey, CryptoError> P256PrivateKey::fromScalar(BIGNUM* scalar) {
    std::shared_ptr<EVP_PKEY> key;
    switch (keyFromScalar(scalar, false, key)) {
        case ScalarCheck::ok:
            return P256PrivateKey(std::move(key));
        case ScalarCheck::outOfRange:
            return unexpected(CryptoError::invalidPrivateKey);
        case ScalarCheck::failed:
            break;
    }
    return unexpected(CryptoError::internalError);
}

Expected<P256PrivateKey, CryptoError> P256PrivateKey::fromRawScalar(QByteArrayView scalarBytes) {
    if (scalarBytes.size() != coordinateSize) return unexpected(CryptoError::invalidPrivateKey);
    Bignum scalar = scalarFromBytes(bytesOf(scalarBytes), coordinateSize);
    if (!scalar) return unexpected(CryptoError::internalError);
    return fromScalar(scalar.get());
}

Expected<P256PrivateKey, CryptoError> P256PrivateKey::fromPkcs8Der(QByteArrayView der) {
    if (der.isEmpty()) return unexpected(CryptoError::invalidPrivateKey);
    EVP_PKEY* decoded = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, Deleter<OSSL_DECODER_CTX_free>> decoder(
        OSSL_DECODER_CTX_new_for_pkey(&decoded, "DER", "PrivateKeyInfo", "EC", EVP_PKEY_KEYPAIR, nullptr, nullptr));
    if (!decoder) return unexpected(CryptoError::internalError);
    const unsigned char* data = bytesOf(der);
    std::size_t remaining = std::size_t(der.size());
    const bool ok = OSSL_DECODER_from_data(decoder.get(), &data, &remaining) == 1;
    std::shared_ptr<EVP_PKEY> parsed = sharePkey(decoded);
    if (!ok || !parsed || remaining != 0 || !hasP256Group(parsed.get()))
        return unexpected(CryptoError::invalidPrivateKey);

    // Rebuild from the scalar alone: the public point stored next to it is not trusted.
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(parsed.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1)
        return unexpected(CryptoError::invalidPrivateKey);
    Bignum scalar(raw);
    return fromScalar(scalar.get());
}

SecretBytes P256PrivateKey::pkcs8Der() const {
    if (!key_) return {};
    std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX_free>> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key_.get(), EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr));
    if (!encoder) return {};
    unsigned char* data = nullptr;
    std::size_t length = 0;
    if (OSSL_ENCODER_to_data(encoder.get(), &data, &length) != 1) return {};
    SecretBytes der(data, length);
    OPENSSL_clear_free(data, length);
    return der;
}

SecretBytes P256PrivateKey::rawScalar() const {
    if (!key_) return {};
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) return {};
    Bignum scalar(raw);
    SecretBytes bytes(coordinateSize);
    if (BN_bn2binpad(scalar.get(), bytes.data(), coordinateSize) != coordinateSize) return {};
    return bytes;
}

P256PublicKey P256PrivateKey::publicKey() const {
    if (!key_) return {};
    // A key of its own that holds only the public point.
    const QByteArray point = P256PublicKey(key_).x963();
    auto key = P256PublicKey::fromX963(point);
    return key ? *key : P256PublicKey();
}

// ---- Key agreement and signatures ----

Expected<SecretBytes, CryptoError> ecdh(const P256PrivateKey& privateKey, const P256PublicKey& peer) {
    if (privateKey.isNull()) return unexpected(CryptoError::invalidPrivateKey);
    if (peer.isNull()) return unexpected(CryptoError::invalidPublicKey);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey.native(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1) return unexpected(CryptoError::internalError);
    if (EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.native(), 1) != 1) return unexpected(CryptoError::invalidPublicKey);
    std::size_t length = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1 || length != std::size_t(coordinateSize))
        return unexpected(CryptoError::internalError);
    SecretBytes secret(length);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1 || length != std::size_t(coordinateSize))
        return unexpected(CryptoError::internalError);
    return secret;
}

Expected<SymmetricKey, CryptoError> ecdhHkdfSha256(const P256PrivateKey& privateKey, const P256PublicKey& peer,
                                                   QByteArrayView salt, QByteArrayView info, int outputBytes) {
    auto shared = ecdh(privateKey, peer);
    if (!shared) return unexpected(shared.error());
    return hkdfSha256Key(shared->view(), salt, info, outputBytes);
}

Expected<QByteArray, CryptoError> ecdsaSign(const P256PrivateKey& key, QByteArrayView message) {
    if (key.isNull()) return unexpected(CryptoError::invalidPrivateKey);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key.native(), nullptr) != 1)
        return unexpected(CryptoError::internalError);
    std::size_t length = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &length, bytesOf(message), std::size_t(message.size())) != 1)
        return unexpected(CryptoError::internalError);
    QByteArray der(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &length, bytesOf(message),
                       std::size_t(message.size())) != 1) {
        return unexpected(CryptoError::internalError);
    }
    QByteArray raw = ecdsaDerToRaw(reinterpret_cast<const unsigned char*>(der.constData()), length);
    if (raw.isEmpty()) return unexpected(CryptoError::internalError);
    return raw;
}

Expected<void, CryptoError> ecdsaVerify(const P256PublicKey& key, QByteArrayView message, QByteArrayView signature) {
    if (key.isNull()) return unexpected(CryptoError::invalidPublicKey);
    if (signature.size() != 2 * coordinateSize) return unexpected(CryptoError::invalidSignature);
    const QByteArray der = ecdsaRawToDer(signature);
    if (der.isEmpty()) return unexpected(CryptoError::internalError);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key.native(), nullptr) != 1)
        return unexpected(CryptoError::internalError);
    if (EVP_DigestVerify(ctx.get(), bytesOf(der), std::size_t(der.size()), bytesOf(message),
                         std::size_t(message.size())) != 1) {
        return unexpected(CryptoError::invalidSignature);
    }
    return {};
}

}  // namespace platform::crypto
