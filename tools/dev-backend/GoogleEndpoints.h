#pragma once
// A fake Google on the development backend: the OAuth 2.0 authorisation page (it answers the
// app's loopback redirect at once, as a user who signs in would), the token endpoint (code with
// PKCE S256, refresh), revocation and the user-info endpoint; and Drive v3 limited to each
// account's app-data folder (see DriveEndpoints.cpp). Plain-HTTP control endpoints under
// /control/google and /control/drive set it up, inject faults and show Drive's content.

#include <httplib.h>

#include <string>
#include <vector>

#include "tools/dev-backend/Endpoints.h"

namespace devbackend {

std::vector<Endpoint> googleEndpoints();
std::vector<Endpoint> googleControlEndpoints();

namespace google {

// Answers the request as the first matching fault says; true when it did.
bool answeredByFault(const httplib::Request& request, httplib::Response& response);
// Google's JSON error forms.
void sendOAuthError(httplib::Response& response, int status, const std::string& error, const std::string& description);
void sendApiError(httplib::Response& response, int status, const std::string& message, const std::string& reason);
// The fields of an application/x-www-form-urlencoded body.
std::multimap<std::string, std::string> formFields(const std::string& body);
std::string percentEncode(const std::string& text);

std::vector<Endpoint> driveEndpoints();
std::vector<Endpoint> driveControlEndpoints();

}  // namespace google

}  // namespace devbackend
