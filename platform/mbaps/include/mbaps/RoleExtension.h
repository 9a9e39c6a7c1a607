// SPDX-License-Identifier: MIT
// The role a Modbus/TCP Security certificate carries: the X.509v3 extension
// 1.3.6.1.4.1.50316.802.1 whose value is one ASN.1 UTF8String (DER). The gateway grants rights by
// it; the library names its own role in the reasons it gives.
#ifndef MBAPS_ROLE_EXTENSION_H
#define MBAPS_ROLE_EXTENSION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <openssl/x509.h>

namespace mbaps {

inline constexpr const char* kRoleOid = "1.3.6.1.4.1.50316.802.1";
// Longer than any role name a plant writes; a bound on what reaches logs and metric labels.
inline constexpr std::size_t kMaxRoleBytes = 128;

// The role in the extension's value (the DER bytes inside its OCTET STRING), or nullopt with why:
// another type, a length that does not match, bytes that are not UTF-8, control characters.
std::optional<std::string> parseRoleValue(std::span<const std::uint8_t> der, std::string* why);

struct CertificateRole {
    enum class Found { None, Role, Malformed };
    Found found = Found::None;
    std::string role; // Found::Role
    std::string why;  // Found::Malformed
};

CertificateRole certificateRole(const X509* certificate);

} // namespace mbaps

#endif
