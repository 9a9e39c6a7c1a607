// SPDX-License-Identifier: MIT
#include "mbaps/RoleExtension.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <memory>

namespace mbaps {

namespace {

constexpr std::uint8_t kUtf8StringTag = 0x0C;

// Length of a well-formed UTF-8 sequence starting at bytes[i] (no overlongs, surrogates or code
// points beyond U+10FFFF), and the code point; 0 when it is not one.
std::size_t utf8Sequence(std::span<const std::uint8_t> bytes, std::size_t i, std::uint32_t* cp) {
    const std::uint8_t lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1Fu;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0Fu;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (bytes[i + k] & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *cp = value;
    return length;
}

bool failed(std::string* why, const char* what) {
    if (why)
        *why = what;
    return false;
}

bool validName(std::span<const std::uint8_t> text, std::string* why) {
    if (text.empty())
        return failed(why, "the role is empty");
    if (text.size() > kMaxRoleBytes)
        return failed(why, "the role is longer than 128 bytes");
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = utf8Sequence(text, i, &cp);
        if (n == 0)
            return failed(why, "the role is not valid UTF-8");
        // Control characters would reach log lines and metric labels.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            return failed(why, "the role holds a control character");
        i += n;
    }
    return true;
}

} // namespace

std::optional<std::string> parseRoleValue(std::span<const std::uint8_t> der, std::string* why) {
    if (der.size() < 2 || der[0] != kUtf8StringTag) {
        failed(why, "the role extension is not a UTF8String");
        return std::nullopt;
    }
    std::size_t length = der[1];
    std::size_t header = 2;
    if (length >= 0x80) {
        // Long form, DER: one or two length bytes, no leading zero, not below 128.
        const std::size_t count = length & 0x7Fu;
        if (count == 0 || count > 2 || der.size() < 2 + count) {
            failed(why, "the role extension's length is malformed");
            return std::nullopt;
        }
        length = 0;
        for (std::size_t k = 0; k < count; ++k)
            length = (length << 8) | der[2 + k];
        header += count;
        if (length < 0x80 || (count == 2 && length < 0x100)) {
            failed(why, "the role extension's length is not in its shortest form");
            return std::nullopt;
        }
    }
    if (der.size() - header != length) {
        failed(why, "the role extension's length does not match its value");
        return std::nullopt;
    }
    const std::span<const std::uint8_t> text = der.subspan(header);
    if (!validName(text, why))
        return std::nullopt;
    return std::string(text.begin(), text.end());
}

CertificateRole certificateRole(const X509* certificate) {
    CertificateRole result;
    const std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> oid(OBJ_txt2obj(kRoleOid, 1),
                                                                         &ASN1_OBJECT_free);
    if (!oid || certificate == nullptr)
        return result;
    const int at = X509_get_ext_by_OBJ(certificate, oid.get(), -1);
    if (at < 0)
        return result;
    if (X509_get_ext_by_OBJ(certificate, oid.get(), at) >= 0) {
        result.found = CertificateRole::Found::Malformed;
        result.why = "the certificate has more than one role extension";
        return result;
    }
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_get_ext(certificate, at));
    const auto* data = ASN1_STRING_get0_data(value);
    const int size = ASN1_STRING_length(value);
    const auto role = parseRoleValue(
        std::span(data, data == nullptr || size < 0 ? 0 : static_cast<std::size_t>(size)),
        &result.why);
    if (!role) {
        result.found = CertificateRole::Found::Malformed;
        return result;
    }
    result.found = CertificateRole::Found::Role;
    result.role = *role;
    return result;
}

} // namespace mbaps
