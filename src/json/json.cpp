/*
 * Converts between Qt's UTF-16 text and the DOM's UTF-8 strings, and looks up members without
 * throwing.
 */
#include "json/json.h"

namespace kvn {

std::optional<QString> prettyJsonText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Blank input gives an empty string rather than nothing, so blank stays distinct from text
    // that does not parse.
    if (trimmed.isEmpty())
        return QString();
    const JsonParseResult parsed = parseJson(trimmed);
    if (!parsed.ok())
        return std::nullopt;
    return prettyJson(*parsed.value);
}

QString toQString(boost::json::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

boost::json::string toJsonString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return boost::json::string(boost::json::string_view(utf8.constData(), std::size_t(utf8.size())));
}

const boost::json::value *jsonMember(const boost::json::value &object, std::string_view key)
{
    const boost::json::object *members = object.if_object();
    // A value that is not an object gives null, as a missing key does.
    return members ? members->if_contains(boost::json::string_view(key.data(), key.size())) : nullptr;
}

QString jsonStringMember(const boost::json::value &object, std::string_view key)
{
    const boost::json::value *member = jsonMember(object, key);
    // A missing member or one of another kind gives a null QString.
    if (!member || !member->is_string())
        return QString();
    return toQString(member->get_string());
}

} // namespace kvn
