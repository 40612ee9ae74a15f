/*
 * Wraps OpenSSL's random generator, SHA-256 and AES-256-GCM in functions that take and return byte
 * arrays. Sealing without a nonce draws one and passes it to the overload that does the work,
 * which stores it at the front of the box. Opening reads the nonce back from there, so only the
 * key has to be kept elsewhere. No state outlives a call.
 */
#include "core/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

namespace brevanto::Crypto {

namespace {

// Lets the smart pointer release the context on every early return.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* bytes(const QByteArray& a)
{
    return reinterpret_cast<const unsigned char*>(a.constData());
}

} // namespace

std::optional<QByteArray> randomBytes(int length)
{
    // A negative length gives nothing, while zero gives an empty array without asking the
    // generator.
    if (length < 0)
        return std::nullopt;
    QByteArray out(length, '\0');
    if (length > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), length) != 1)
        return std::nullopt;
    return out;
}

// Returns an empty array on failure, which can't be mistaken for a digest: even empty input hashes
// to 32 bytes.
QByteArray sha256(const QByteArray& data)
{
    QByteArray out(32, '\0');
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(out.data()),
            &length, EVP_sha256(), nullptr)
            != 1
        || length != 32)
        return {};
    return out;
}

std::optional<QByteArray> sealAesGcm(const QByteArray& key, const QByteArray& plaintext, const QByteArray& nonce)
{
    // OpenSSL takes lengths as int; the 64 spare bytes leave room for the 28 that nonce and tag
    // add.
    if (key.size() != aes256KeyLength || nonce.size() != aesGcmNonceLength || plaintext.size() > INT_MAX - 64)
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    // The cipher comes first because the nonce length is set on it, and the nonce is read only
    // once that length is in place.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, aesGcmNonceLength, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;

    // Five bytes of plaintext make a box of 12 + 5 + 16 = 33, with ciphertext at offset 12 and the
    // tag at 17.
    QByteArray out(aesGcmNonceLength + plaintext.size() + aesGcmTagLength, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(dst, nonce.constData(), aesGcmNonceLength);
    int written = 0;
    if (!plaintext.isEmpty()
        && EVP_EncryptUpdate(
               ctx.get(), dst + aesGcmNonceLength, &written, bytes(plaintext), static_cast<int>(plaintext.size()))
            != 1)
        return std::nullopt;
    // GCM adds no padding, so the final step writes nothing more, but it completes the tag and
    // must run before the tag is fetched.
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), dst + aesGcmNonceLength + written, &tail) != 1
        || written + tail != plaintext.size())
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(
            ctx.get(), EVP_CTRL_GCM_GET_TAG, aesGcmTagLength, dst + aesGcmNonceLength + plaintext.size())
        != 1)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> sealAesGcm(const QByteArray& key, const QByteArray& plaintext)
{
    const auto nonce = randomBytes(aesGcmNonceLength);
    if (!nonce)
        return std::nullopt;
    return sealAesGcm(key, plaintext, *nonce);
}

std::optional<QByteArray> openAesGcm(const QByteArray& key, const QByteArray& combined)
{
    // A box of exactly 28 bytes is accepted: it holds an empty plaintext.
    if (key.size() != aes256KeyLength || combined.size() < aesGcmNonceLength + aesGcmTagLength)
        return std::nullopt;
    const auto cipherLength = static_cast<int>(combined.size() - aesGcmNonceLength - aesGcmTagLength);
    const auto* src = bytes(combined);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, aesGcmNonceLength, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), src) != 1)
        return std::nullopt;
    QByteArray out(cipherLength, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    if (cipherLength > 0 && EVP_DecryptUpdate(ctx.get(), dst, &written, src + aesGcmNonceLength, cipherLength) != 1)
        return std::nullopt;
    // OpenSSL's API takes a non-const tag pointer even though it only reads it.
    QByteArray tag = combined.right(aesGcmTagLength);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, aesGcmTagLength, tag.data()) != 1)
        return std::nullopt;
    // The final step compares the tag set above. Until it succeeds the decrypted bytes are
    // unverified, so they are returned only after it.
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), dst + written, &tail) != 1 || written + tail != cipherLength)
        return std::nullopt;
    return out;
}

} // namespace brevanto::Crypto
