#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace kvn {

class Catalogue;
class LocaleStore;

// The language chooser of the settings panel: a label and a drop-down of the eight languages,
// each under its own name.
class LocaleSwitcher final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocaleSwitcher)

public:
    LocaleSwitcher(LocaleStore &store, const Catalogue &catalogue, QWidget *parent = nullptr);

private:
    void retranslate();
    void showCurrentLocale();
    void onIndexChosen(int index);

    LocaleStore &m_store;
    const Catalogue &m_catalogue;
    QLabel *m_label = nullptr;
    QComboBox *m_combo = nullptr;
};

} // namespace kvn
