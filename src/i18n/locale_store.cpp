/*
 * Persists the chosen language under StorageKeys::locale and mirrors the catalogue's language into
 * Qt's default locale and an optional applier. The catalogue holds the current language: each
 * languageChanged, whoever caused it, re-applies the Qt locale and is forwarded as localeChanged.
 */
#include "i18n/locale_store.h"

#include <boost/json/value.hpp>

#include "i18n/catalogue.h"
#include "platform/platform_context.h"
#include "platform/storage_keys.h"
#include "json/json.h"

using namespace Qt::Literals::StringLiterals;

namespace kvn {

LocaleStore::LocaleStore(StorageAdapter &storage, Catalogue &catalogue, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_catalogue(catalogue)
{
    // Connected before the first apply(), so no switch made after construction is missed.
    connect(&m_catalogue, &Catalogue::languageChanged, this, [this](const QString &code) {
        apply();
        Q_EMIT localeChanged(code);
    });
    apply();
}

QString LocaleStore::id()
{
    return u"locale"_s;
}

QString LocaleStore::locale() const
{
    return m_catalogue.language();
}

QStringList LocaleStore::supportedLocales() const
{
    return kvn::supportedLocales();
}

QCoro::Task<> LocaleStore::load()
{
    boost::json::value stored;
    try {
        stored = co_await m_storage.get(StorageKeys::locale);
    } catch (...) {
        // A failed read still marks the store ready before the error is rethrown, so listeners
        // waiting on readyChanged are not left waiting.
        markReady();
        throw;
    }
    // A stored value that is not a string is ignored; setLanguage drops an unsupported string.
    if (const auto *code = stored.if_string())
        m_catalogue.setLanguage(toQString(*code));
    markReady();
}

QCoro::Task<> LocaleStore::setLocale(QString code)
{
    if (!isSupportedLocale(code))
        co_return;
    // The switch and the retranslation happen before the write is awaited, so a failed write
    // leaves the new language in use but not stored.
    m_catalogue.setLanguage(code);
    co_await m_storage.set(StorageKeys::locale, boost::json::value(toJsonString(code)));
}

void LocaleStore::setLocaleApplier(std::function<void(const QLocale &)> apply)
{
    m_applier = std::move(apply);
    this->apply();
}

QLocale LocaleStore::qtLocale(const QString &code)
{
    // Pinned to Brazil to match the "Português (Brasil)" name the chooser offers.
    if (code == u"pt")
        return QLocale(QLocale::Portuguese, QLocale::Brazil);
    return QLocale(code);
}

void LocaleStore::apply()
{
    const QLocale locale = qtLocale(m_catalogue.language());
    QLocale::setDefault(locale);
    if (m_applier)
        m_applier(locale);
}

void LocaleStore::markReady()
{
    // readyChanged is emitted at most once.
    if (m_ready)
        return;
    m_ready = true;
    Q_EMIT readyChanged(true);
}

} // namespace kvn
