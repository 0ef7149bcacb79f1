#include "tests/platform/crash/FakeCollector.h"

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A self-signed P-256 certificate for 127.0.0.1, valid for a day.
void writeSelfSignedCertificate(const QString& certPath, const QString& keyPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_set_version(cert, 2);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");

    FILE* certFile = std::fopen(certPath.toLocal8Bit().constData(), "wb");
    check(certFile && PEM_write_X509(certFile, cert), "write certificate");
    std::fclose(certFile);
    FILE* keyFile = std::fopen(keyPath.toLocal8Bit().constData(), "wb");
    check(keyFile && PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr), "write key");
    std::fclose(keyFile);
    X509_free(cert);
    EVP_PKEY_free(key);
}

}  // namespace

FakeCollector::FakeCollector(Transport transport) : transport_(transport) {
    if (transport_ == Transport::tls) {
        const QString keyFile = dir_.filePath(QStringLiteral("key.pem"));
        writeSelfSignedCertificate(certificateFile(), keyFile);
        server_ = std::make_unique<httplib::SSLServer>(certificateFile().toLocal8Bit().constData(),
                                                       keyFile.toLocal8Bit().constData());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    auto handler = [this](const httplib::Request& in, httplib::Response& out) {
        Request request;
        request.method = QString::fromStdString(in.method);
        request.path = QString::fromStdString(in.path);
        for (const auto& [name, value] : in.headers)
            request.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        arrived_.notify_all();
        out.status = status_;
        for (auto it = responseHeaders_.cbegin(); it != responseHeaders_.cend(); ++it)
            out.set_header(it.key().toStdString(), it.value().toStdString());
        out.set_content("{}", "application/json");
    };
    server_->Post(".*", handler);
    server_->Get(".*", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    check(port_ > 0, "bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only ends a server that is already running: one stopped before it ran would listen
    // for ever and its thread would never join.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    check(server_->is_running(), "listen");
}

FakeCollector::~FakeCollector() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

QString FakeCollector::dsn(const QString& key, const QString& project) const {
    const QString scheme = transport_ == Transport::tls ? QStringLiteral("https") : QStringLiteral("http");
    return QStringLiteral("%1://%2@127.0.0.1:%3/%4").arg(scheme, key).arg(port_).arg(project);
}

QString FakeCollector::certificateFile() const { return dir_.filePath(QStringLiteral("cert.pem")); }

void FakeCollector::respondWith(int status, QMap<QString, QString> headers) {
    std::lock_guard lock(mutex_);
    status_ = status;
    responseHeaders_ = std::move(headers);
}

std::vector<FakeCollector::Request> FakeCollector::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeCollector::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

}  // namespace testsupport
