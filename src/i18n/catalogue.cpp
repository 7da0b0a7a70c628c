/*
 * Serves the message texts compiled in as one JSON resource per language, parsed on first use into
 * flat hashes of dotted keys and looked up with fallback to English and then to the key itself.
 * The parsed texts live in one process-wide CatalogueData, and each language has its own
 * once_flag, so a language is parsed a single time even when first asked for from two threads. A
 * Catalogue holds only the current language; translate() follows the registered catalogue's
 * language, or English while none is registered. Each lookup fills {name} placeholders from a JSON
 * object of parameters, writing each value as text according to its kind.
 */
#include "i18n/catalogue.h"

#include <array>
#include <mutex>
#include <string_view>

#include <boost/json/value.hpp>

#include <QFile>
#include <QHash>
#include <QStringBuilder>

#include "json/json.h"

using namespace Qt::Literals::StringLiterals;

namespace kvn {

namespace {

// Must match the number of codes in supportedLocales(): textsAt uses a position in that list as
// the index into both arrays.
constexpr std::size_t languageCount = 8;

using Texts = QHash<QString, QString>;

// Each language is parsed the first time it is asked for: a start needs English and the chosen
// language, not all eight.
struct CatalogueData
{
    std::array<Texts, languageCount> texts; // in the order of supportedLocales()
    std::array<std::once_flag, languageCount> loaded;
};

// Walks the object depth first and joins keys with dots, so
// {"servers":{"errors":{"aliasRequired":"…"}}} gives the key "servers.errors.aliasRequired".
// Members that are neither objects nor strings (numbers, arrays, null) are dropped.
void flatten(const boost::json::object &group, const QString &prefix, Texts &out)
{
    for (const auto &member : group) {
        const QString name = toQString(member.key());
        const QString key = prefix.isEmpty() ? name : prefix % u'.' % name;
        if (const auto *nested = member.value().if_object())
            flatten(*nested, key, out);
        else if (const auto *text = member.value().if_string())
            out.insert(key, toQString(*text));
    }
}

// A resource that is missing, fails to parse or is not a JSON object ends the process through
// qFatal, so a partial catalogue is never returned.
Texts loadLanguage(const QString &code)
{
    QFile file(u":/i18n/catalogue/"_s % code % u".json"_s);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("message catalogue %s is not compiled in", qPrintable(code));
    const JsonParseResult parsed = parseJson(file.readAll());
    if (!parsed.ok() || !parsed.value->is_object())
        qFatal("message catalogue %s does not parse: %s", qPrintable(code), qPrintable(parsed.error.message));
    Texts texts;
    flatten(parsed.value->get_object(), QString(), texts);
    return texts;
}

CatalogueData &catalogueData()
{
    // A function-local static, so it is constructed on first use and its construction is
    // thread-safe.
    static CatalogueData data;
    return data;
}

const Texts &textsAt(std::size_t index)
{
    CatalogueData &data = catalogueData();
    // The first caller for an index parses that language while any other caller waits; after that
    // the hash is only read.
    std::call_once(data.loaded[index],
        [&data, index] { data.texts[index] = loadLanguage(supportedLocales().at(qsizetype(index))); });
    return data.texts[index];
}

const Texts *textsOf(const QString &code)
{
    const qsizetype index = supportedLocales().indexOf(code);
    // An unknown code gives null: lookup then answers in English, keys() gives an empty list and
    // rawText() gives nothing.
    if (index < 0)
        return nullptr;
    return &textsAt(std::size_t(index));
}

// Only a non-empty run of ASCII letters, digits and '_' is a placeholder name, so "{}" and "{a b}"
// stay literal text.
bool isPlaceholderName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ascii
            = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!ascii)
            return false;
    }
    return true;
}

QString paramText(const boost::json::value *value)
{
    // A missing parameter and a JSON null both fill in nothing.
    if (!value)
        return { };
    switch (value->kind()) {
    case boost::json::kind::null:
        return { };
    case boost::json::kind::string:
        return toQString(value->get_string());
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
        return numberQText(*value);
    case boost::json::kind::bool_:
        return value->get_bool() ? u"true"_s : u"false"_s;
    case boost::json::kind::array:
    case boost::json::kind::object:
        return prettyJson(*value);
    }
    return { };
}

// One pass from left to right; inserted values are not searched for placeholders again.
QString fillPlaceholders(const QString &text, const MessageParams &params)
{
    if (!text.contains(u'{'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'{', pos);
        if (open < 0)
            break;
        // The closing brace is the first '}' after the opening one. With no '}' left, the loop
        // ends and the rest of the text, '{' included, is copied as it stands.
        const qsizetype close = text.indexOf(u'}', open + 1);
        if (close < 0)
            break;
        const QStringView name = QStringView(text).sliced(open + 1, close - open - 1);
        // Only the text up to and including '{' is copied, and the scan resumes right after it.
        // Example: "{{name}}" with name "x": open 0 and close 6 enclose "{name", which is not a
        // name, so "{" is copied; open 1 and close 6 enclose "name", which gives "x"; the trailing
        // "}" is copied last, so the result is "{x}".
        if (!isPlaceholderName(name)) {
            out += QStringView(text).sliced(pos, open + 1 - pos);
            pos = open + 1;
            continue;
        }
        out += QStringView(text).sliced(pos, open - pos);
        const QByteArray utf8 = name.toUtf8();
        // The name is looked up by its UTF-8 bytes; a name absent from params becomes empty text.
        out += paramText(params.if_contains(std::string_view(utf8.constData(), std::size_t(utf8.size()))));
        pos = close + 1;
    }
    out += QStringView(text).sliced(pos);
    return out;
}

QString lookup(const QString &language, const QString &key, const MessageParams &params)
{
    const Texts *texts = textsOf(language);
    auto found = texts ? texts->constFind(key) : Texts::const_iterator();
    // Order: the language's own text, then English at index 0, then the key itself, so a missing
    // key shows as, for example, "settings.language". The returned key has no placeholders filled.
    if (!texts || found == texts->cend()) {
        const Texts &english = textsAt(0);
        found = english.constFind(key);
        if (found == english.cend())
            return key;
    }
    return fillPlaceholders(*found, params);
}

// A repeated name keeps its last value, because operator[] overwrites the earlier entry.
MessageParams toParams(MessageTextParams params)
{
    MessageParams object;
    for (const auto &[name, value] : params) {
        const QByteArray utf8 = name.toUtf8();
        object[std::string_view(utf8.constData(), std::size_t(utf8.size()))] = toJsonString(value.toString());
    }
    return object;
}

// Not owned. The catalogue's destructor clears it if it still points at that catalogue.
Catalogue *registeredCatalogue = nullptr;

} // namespace

const QStringList &supportedLocales()
{
    static const QStringList codes { u"en"_s, u"zh"_s, u"ru"_s, u"es"_s, u"pt"_s, u"de"_s, u"fr"_s, u"ja"_s };
    return codes;
}

bool isSupportedLocale(const QString &code)
{
    return supportedLocales().contains(code);
}

QString fallbackLocale()
{
    return u"en"_s;
}

QString localeNativeName(const QString &code)
{
    static const QHash<QString, QString> names {
        { u"en"_s, u"English"_s },
        { u"zh"_s, u"中文"_s },
        { u"ru"_s, u"Русский"_s },
        { u"es"_s, u"Español"_s },
        { u"pt"_s, u"Português (Brasil)"_s },
        { u"de"_s, u"Deutsch"_s },
        { u"fr"_s, u"Français"_s },
        { u"ja"_s, u"日本語"_s },
    };
    // An unknown code is shown as the code itself.
    return names.value(code, code);
}

Catalogue::Catalogue(QObject *parent)
    : QObject(parent)
    , m_language(fallbackLocale())
{
    // m_language starts as English and no languageChanged is emitted for it.
    textsAt(0); // English, the fallback of every language: parse now rather than on the first text shown
}

Catalogue::~Catalogue()
{
    // Clears the registration only when it is this object, so destroying another catalogue leaves
    // the registered one in place.
    if (registeredCatalogue == this)
        registeredCatalogue = nullptr;
}

void Catalogue::setLanguage(const QString &code)
{
    // Nothing is emitted for an unsupported code or for the current one, so views retranslate only
    // on a real change.
    if (!isSupportedLocale(code) || code == m_language)
        return;
    m_language = code;
    Q_EMIT languageChanged(m_language);
}

QString Catalogue::t(const QString &key, const MessageParams &params) const
{
    return lookup(m_language, key, params);
}

QString Catalogue::t(const QString &key, MessageTextParams params) const
{
    return lookup(m_language, key, toParams(params));
}

QStringList Catalogue::keys(const QString &code)
{
    const Texts *texts = textsOf(code);
    if (!texts)
        return { };
    QStringList keys = texts->keys();
    // QHash iteration order is unspecified; sorting gives the same list every time.
    keys.sort();
    return keys;
}

std::optional<QString> Catalogue::rawText(const QString &code, const QString &key)
{
    const Texts *texts = textsOf(code);
    if (!texts)
        return std::nullopt;
    const auto found = texts->constFind(key);
    if (found == texts->cend())
        return std::nullopt;
    return *found;
}

void registerCatalogue(Catalogue *catalogue)
{
    registeredCatalogue = catalogue;
}

QString translate(const QString &key, const MessageParams &params)
{
    // The language is read on every call, so a switch on the registered catalogue affects the next
    // translate() call.
    return lookup(registeredCatalogue ? registeredCatalogue->language() : fallbackLocale(), key, params);
}

QString translate(const QString &key, MessageTextParams params)
{
    return translate(key, toParams(params));
}

} // namespace kvn
