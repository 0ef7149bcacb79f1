#pragma once
// Multi-pairing: the installer opens a session with its sealed client list and polls for the
// phone's answers; the phone fetches the sealed list by the session's token and answers for every
// client at once.
//
//   POST /api/multi-pairing/initialize  (installer) {"encryptedPayload"} -> {"pairingToken", "expirationDate"}
//   GET  /api/multi-pairing/clients     (installer) X-Pairing-Token -> 404 until answered, then
//                                       [{"clientId", "pairingPayload", "authenticationToken"}]
//   GET  /api/multi-pairing/session     (phone, signed in) X-Pairing-Token -> {"encryptedPayload"}
//   POST /api/multi-pairing/clients     (phone, signed in) X-Pairing-Token,
//                                       {"clients": [{"clientId", "pairingPayload"}]}
//
// The installer's calls must carry "X-Anty-Forgery-Token" (403 otherwise); an unknown or expired
// token answers 400. Each answered client gets the phone's account token. Sessions last 10 minutes.

#include <vector>

#include "tools/dev-backend/Endpoints.h"

namespace devbackend {

std::vector<Endpoint> multiPairingEndpoints();

}  // namespace devbackend
