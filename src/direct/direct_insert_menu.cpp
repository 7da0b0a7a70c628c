/*
 * A Qt::Popup frame listing known variables as "<name>" buttons above a separator and a "new
 * variable" button. setVariables rebuilds the button list and adjustSize resizes the frame; popup
 * places it on the screen under the pointer. Clicks go out as variableChosen or
 * newVariableRequested, and every hide, including the one a click outside causes, emits closed.
 */
#include "direct/direct_insert_menu.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "i18n/catalogue.h"
#include "widgets/style_class.h"

using namespace Qt::StringLiterals;

namespace kvn {

// m_items is made without a parent and is taken over by the frame's layout when added with
// addLayout.
DirectInsertMenu::DirectInsertMenu(const Catalogue &catalogue, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_catalogue(catalogue)
    , m_title(new QLabel(this))
    , m_empty(new QLabel(this))
    , m_new(new QPushButton(this))
    , m_items(new QVBoxLayout)
{
    setObjectName(u"direct-insert-menu"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleClass(this, u"kvn-insert-menu"_s);
    setMinimumWidth(160);
    setMaximumWidth(280);
    m_title->setObjectName(u"direct-insert-menu-title"_s);
    setStyleClass(m_title, u"kvn-insert-menu-title"_s);
    setStyleClass(m_empty, u"kvn-insert-menu-empty"_s);
    m_new->setObjectName(u"direct-insert-menu-new"_s);
    m_new->setFocusPolicy(Qt::NoFocus);
    m_new->setFlat(true);
    setStyleClass(m_new, u"kvn-insert-menu-item kvn-insert-menu-new"_s);
    // The menu hides before the signal goes out, so the requested action starts with the pop-up
    // already gone.
    connect(m_new, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT newVariableRequested();
    });
    m_items->setContentsMargins(0, 0, 0, 0);
    m_items->setSpacing(0);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    setStyleClass(rule, u"separator"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(m_title);
    layout->addLayout(m_items);
    layout->addWidget(m_empty);
    layout->addWidget(rule);
    layout->addWidget(m_new);
    // Called with an empty list so the "empty" label shows until names are given.
    setVariables({});
    retranslate();
}

DirectInsertMenu::~DirectInsertMenu() = default;

// Every old item and its button are deleted before the new ones are added, so calling this again
// does not stack buttons.
void DirectInsertMenu::setVariables(const QStringList &names)
{
    m_names = names;
    while (QLayoutItem *item = m_items->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    for (const QString &name : names) {
        auto *button = new QPushButton(u'<' + name + u'>', this);
        button->setObjectName(u"direct-insert-menu-item"_s);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFlat(true);
        button->setFont(mono);
        setStyleClass(button, u"kvn-insert-menu-item"_s);
        // name is captured by value, so each button emits its own name after the loop variable is
        // gone.
        connect(button, &QPushButton::clicked, this, [this, name] { Q_EMIT variableChosen(name); });
        m_items->addWidget(button);
    }
    m_empty->setVisible(names.isEmpty());
    adjustSize();
}

void DirectInsertMenu::retranslate()
{
    m_title->setText(m_catalogue.t(u"direct.insertVariable"_s));
    m_empty->setText(m_catalogue.t(u"direct.insertVariableEmpty"_s));
    m_new->setText(m_catalogue.t(u"direct.insertVariableNew"_s));
}

// Sizing first lets the clamp use the final width and height.
void DirectInsertMenu::popup(const QPoint &globalPosition)
{
    adjustSize();
    QPoint at = globalPosition;
    if (const QScreen *screen = QGuiApplication::screenAt(globalPosition)) {
        const QRect area = screen->availableGeometry();
        // std::max keeps the upper bound at or above the lower one when the menu is wider than the
        // screen. Example: area 0 to 1919, width 200, x 1850 is moved to 1719.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
}

// Fires however the menu is hidden: a chosen item's handler, the new-variable button or a press
// outside.
void DirectInsertMenu::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

} // namespace kvn
