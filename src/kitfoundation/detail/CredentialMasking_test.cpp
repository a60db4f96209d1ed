#include "kitfoundation/detail/CredentialMasking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora::detail {
namespace {

// A token as the entitlement service and the identity provider issue them (header, claims, signature).
constexpr const char* kJWT =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJ2aWV3ZXItYSIsImV4cCI6MjAwMDAwMDAwMH0.c2lnbmF0dXJlLWJ5dGVz";

TEST(CredentialMasking, TokensAndCredentialsAreMaskedWhereverTheyStand) {
    const std::string jwt = kJWT;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"jwt":")" + jwt + R"("})", R"({"jwt":"<masked>"})"},
        {R"({"note":"seen )" + jwt + R"( twice"})", R"({"note":"seen <masked> twice"})"},
        {"<html>Unauthorized: Bearer " + jwt + "</html>", "<html>Unauthorized: Bearer <masked></html>"},
        {"Authorization: Basic dXNlcjpwYXNz\r\nHost: x", "Authorization: <masked>\r\nHost: x"},
        {"retry with bearer 0a1b2c3d4e5f and again", "retry with bearer <masked> and again"},
        {"X-Debug: Basic QWxhZGRpbjpvcGVu", "X-Debug: Basic <masked>"},
        {"authorization=opaque-key-1&x=1", "authorization=<masked>&x=1"},
        {R"({"Authorization":"Token abc"})", R"({"Authorization":"<masked>"})"},
        {"https://h.example/verify/" + jwt + "?x=1", "https://h.example/verify/<masked>?x=1"},
        // An encrypted token (five parts) and one without a signature; a cut after the claims began.
        {"t=" + jwt + ".part4.part5 end", "t=<masked> end"},
        {"t=eyJhbGciOiJub25lIn0.eyJzdWIiOiJhIn0. end", "t=<masked> end"},
        {"cut: eyJhbGciOiJIUzI1NiJ9.eyJz", "cut: <masked>"},
    };
    for (const auto& [text, masked] : cases) {
        EXPECT_EQ(maskCredentials(text), masked) << text;
        EXPECT_EQ(maskCredentials(masked), masked) << "masking again changes nothing: " << masked;
    }
}

TEST(CredentialMasking, OrdinaryTextStaysAsItIs) {
    for (const std::string text : {
             "The bearer of this message signs in with Basic authentication.",
             "Bearer abc",                           // too short to be a credential
             "Basic Authentication required",        // a word, not a credential
             "authorization failed for the viewer",  // no field value
             "keyJhbGciOiJIUzI1NiJ9.eyJzdWIi",       // not where a word starts
             "eyJhbGci.x",                           // too short a header
             "eyJhbGciOiJIUzI1NiJ9 has no claims",   // a header alone says nothing secret
             "Server error. Status code: 500",
             "[Lumora: 1.2.0] ☣️ Play asset: vod-clear 3 2.5 true nil",
             "",
         }) {
        EXPECT_EQ(maskCredentials(text), text);
    }
}

}  // namespace
}  // namespace lumora::detail
