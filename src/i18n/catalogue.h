#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "i18n/translate.h"

namespace kvn {

// The eight language codes in the chooser's order; "en" comes first and is the fallback.
const QStringList &supportedLocales();
bool isSupportedLocale(const QString &code);
QString fallbackLocale();
// The name a language is offered under, in its own language ("日本語" for "ja").
QString localeNativeName(const QString &code);

// The message catalogue compiled into the app, in every language, with the language in use.
// The texts are parsed once per process; a Catalogue only adds the current language.
class Catalogue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Catalogue)

public:
    explicit Catalogue(QObject *parent = nullptr);
    ~Catalogue() override;

    QString language() const { return m_language; }
    // Unsupported codes are ignored.
    void setLanguage(const QString &code);

    // The key's text in the current language, else in English, else the key itself, with
    // every {name} filled from `params`.
    QString t(const QString &key, const MessageParams &params = { }) const;
    QString t(const QString &key, MessageTextParams params) const;

    // The flattened keys ("servers.errors.aliasRequired") a language holds, sorted.
    static QStringList keys(const QString &code);
    // A language's own text for a key, without fallback or placeholders filled.
    static std::optional<QString> rawText(const QString &code, const QString &key);

Q_SIGNALS:
    // The one language-switch signal of the app. Every view connects it to its single
    // retranslate(), which sets all of the view's texts again through t(); nothing else
    // re-reads texts, so a switch updates every visible text at once.
    void languageChanged(const QString &code);

private:
    QString m_language;
};

// The catalogue whose language translate() follows; the shell registers the one it shows.
// Before any registration (and in tests of other subsystems) translate() answers in English.
void registerCatalogue(Catalogue *catalogue);

} // namespace kvn
