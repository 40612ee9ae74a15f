#pragma once

#include <QByteArray>

#include <optional>

// Thin wrappers over OpenSSL 3 for the few primitives the application needs.
namespace brevanto::Crypto {

inline constexpr int aesGcmNonceLength = 12;
inline constexpr int aesGcmTagLength = 16;
inline constexpr int aes256KeyLength = 32;

// Secure random bytes; nothing when the generator fails.
[[nodiscard]] std::optional<QByteArray> randomBytes(int length);

[[nodiscard]] QByteArray sha256(const QByteArray& data);

// AES-256-GCM without associated data, in the combined form: nonce (12) | ciphertext | tag (16).
// A fresh random nonce is drawn for every call. Nothing when the key is not 32 bytes or OpenSSL fails.
[[nodiscard]] std::optional<QByteArray> sealAesGcm(const QByteArray& key, const QByteArray& plaintext);
// The same with a given nonce (tests build known boxes with it; never reuse a nonce under one key).
[[nodiscard]] std::optional<QByteArray> sealAesGcm(
    const QByteArray& key, const QByteArray& plaintext, const QByteArray& nonce);

// Opens a combined box. Nothing when it is shorter than nonce + tag, the key is not 32 bytes, or the tag
// does not match (wrong key or altered bytes).
[[nodiscard]] std::optional<QByteArray> openAesGcm(const QByteArray& key, const QByteArray& combined);

} // namespace brevanto::Crypto
