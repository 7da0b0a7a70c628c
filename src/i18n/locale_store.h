#pragma once

#include <functional>

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace kvn {

class Catalogue;
class StorageAdapter;

// The language in use, chosen by the user and kept under "app_locale". The catalogue holds the
// current language; this store loads and persists it and tells the application about it.
class LocaleStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocaleStore)

public:
    LocaleStore(StorageAdapter &storage, Catalogue &catalogue, QObject *parent = nullptr);

    static QString id();

    QString locale() const;
    bool ready() const { return m_ready; }
    QStringList supportedLocales() const;

    // Switches to the stored language when it is one of ours; anything else is left as it is
    // in the store and the language stays English. ready() is true afterwards either way.
    QCoro::Task<> load();
    // Switches at once (views retranslate before this returns) and then stores the code.
    // Unsupported codes are ignored.
    QCoro::Task<> setLocale(QString code);

    // How the shell gives the window the language, so accessibility tools and font fallback
    // follow it; called now and after every switch.
    void setLocaleApplier(std::function<void(const QLocale &)> apply);

    // The Qt locale of a language code ("pt" is Brazilian Portuguese).
    static QLocale qtLocale(const QString &code);

Q_SIGNALS:
    // Forwards Catalogue::languageChanged for the store's own listeners (the chooser); views
    // retranslate on the catalogue's signal.
    void localeChanged(const QString &locale);
    void readyChanged(bool ready);

private:
    void apply();
    void markReady();

    StorageAdapter &m_storage;
    Catalogue &m_catalogue;
    std::function<void(const QLocale &)> m_applier;
    bool m_ready = false;
};

} // namespace kvn
