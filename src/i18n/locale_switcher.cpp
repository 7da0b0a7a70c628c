/*
 * A label and a combo box that lists each supported code under its native name, with the code as
 * the item data. A choice runs LocaleStore::setLocale as a view task. The store's localeChanged
 * then re-selects the current code, and the catalogue's languageChanged relabels.
 */
#include "i18n/locale_switcher.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include "i18n/catalogue.h"
#include "i18n/locale_store.h"
#include "widgets/view_task.h"

using namespace Qt::Literals::StringLiterals;

namespace kvn {

LocaleSwitcher::LocaleSwitcher(LocaleStore &store, const Catalogue &catalogue, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_catalogue(catalogue)
    , m_label(new QLabel(this))
    , m_combo(new QComboBox(this))
{
    m_label->setObjectName(u"kvn-locale-label"_s);
    m_combo->setObjectName(u"kvn-locale-select"_s);
    m_label->setBuddy(m_combo);
    for (const QString &code : m_store.supportedLocales())
        m_combo->addItem(localeNativeName(code), code);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    layout->addWidget(m_combo, 1);

    // The first text and selection are set before currentIndexChanged is connected, so the initial
    // index is not treated as a choice.
    retranslate();
    showCurrentLocale();

    connect(&m_catalogue, &Catalogue::languageChanged, this, &LocaleSwitcher::retranslate);
    connect(&m_store, &LocaleStore::localeChanged, this, &LocaleSwitcher::showCurrentLocale);
    connect(m_combo, &QComboBox::currentIndexChanged, this, &LocaleSwitcher::onIndexChosen);
}

void LocaleSwitcher::retranslate()
{
    const QString text = m_catalogue.t(u"settings.language"_s);
    m_label->setText(text);
    m_combo->setAccessibleName(text);
}

void LocaleSwitcher::showCurrentLocale()
{
    // A switch made elsewhere must not come back here as a new choice.
    const QSignalBlocker blocker(m_combo);
    // If the store's code is not listed, findData gives -1 and the selection is cleared.
    m_combo->setCurrentIndex(m_combo->findData(m_store.locale()));
}

void LocaleSwitcher::onIndexChosen(int index)
{
    const QString code = m_combo->itemData(index).toString();
    // An index with no data gives an empty code. Both that and the language already in use are
    // ignored, so no redundant write reaches storage.
    if (code.isEmpty() || code == m_store.locale())
        return;
    startViewTask(this, m_store.setLocale(code));
}

} // namespace kvn
