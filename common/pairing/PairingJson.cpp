#include "common/pairing/PairingJson.h"

#include <QByteArrayView>

namespace common::pairingjson {

QString join(const QString& path, const char* key) { return join(path, QString::fromUtf8(key)); }

QString join(const QString& path, const QString& key) { return path.isEmpty() ? key : path + u'.' + key; }

namespace {

QString where(const QString& path) { return path.isEmpty() ? QStringLiteral("the top level") : u'"' + path + u'"'; }

const char* typeName(const Json& value) { return value.type_name(); }

}  // namespace

void requireObject(const Json& value, const QString& path) {
    if (!value.is_object())
        throw Failure(QStringLiteral("Expected an object at %1 but found %2").arg(where(path), typeName(value)));
}

QString requiredString(const Json& object, const char* key, const QString& path) {
    const QString at = join(path, key);
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) throw Failure(QStringLiteral("No value for key %1").arg(where(at)));
    if (!found->is_string())
        throw Failure(QStringLiteral("Expected a string at %1 but found %2").arg(where(at), typeName(*found)));
    return fromStd(found->get_ref<const std::string&>());
}

std::optional<QString> optionalString(const Json& object, const char* key, const QString& path) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string())
        throw Failure(QStringLiteral("Expected a string at %1 but found %2").arg(where(join(path, key)), typeName(*found)));
    return fromStd(found->get_ref<const std::string&>());
}

const Json& requiredObject(const Json& object, const char* key, const QString& path) {
    const QString at = join(path, key);
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) throw Failure(QStringLiteral("No value for key %1").arg(where(at)));
    requireObject(*found, at);
    return *found;
}

const Json* optionalObject(const Json& object, const char* key, const QString& path) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    requireObject(*found, join(path, key));
    return &*found;
}

std::string toStd(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

QString fromStd(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

Json parse(QByteArrayView text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& error) {
        throw Failure(QStringLiteral("The data is not valid JSON (at byte %1)").arg(qulonglong(error.byte)));
    } catch (const nlohmann::json::exception&) {
        // e.g. a number too large for any number type
        throw Failure(QStringLiteral("The data is not valid JSON (a number is out of range)"));
    }
}

}  // namespace common::pairingjson
