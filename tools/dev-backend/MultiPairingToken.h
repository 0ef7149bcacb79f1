#pragma once
// The anti-forgery token the development backend accepts on the multi-pairing endpoints: the
// installer's build default (KORVI_ANTI_FORGERY_TOKEN).

namespace devbackend {

inline constexpr const char* multiPairingAntiForgeryToken = "7c1e9a52-3b8f-4d06-a4e1-92f05b6c8d37";

}  // namespace devbackend
