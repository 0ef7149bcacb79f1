#pragma once
// The software-update server: files under /updates/ (the appcast feed, archives, release notes)
// that tests put there through the control port.

#include <httplib.h>

#include "tools/dev-backend/BackendState.h"

namespace devbackend {

// GET /updates/<name>: the stored file with its content type, or 404.
void serveUpdateFile(const httplib::Request& request, httplib::Response& response, BackendState& state);
// POST /control/updates {"name", "bodyBase64" or "body", "contentType"}: stores (or replaces) a file.
void seedUpdateFile(const httplib::Request& request, httplib::Response& response, BackendState& state);
// DELETE /control/updates: forgets every file.
void clearUpdateFiles(const httplib::Request& request, httplib::Response& response, BackendState& state);

}  // namespace devbackend
