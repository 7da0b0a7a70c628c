#pragma once

#include <QWidget>

namespace kvn {

class Catalogue;
class CompactMenu;
struct ServerBarParts;

// The server bar until the connection subsystem provides its own: brand, an empty host row,
// the settings gear and, in the compact form, the menu button with its panel.
class PlaceholderServerBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderServerBar)

public:
    PlaceholderServerBar(const ServerBarParts &parts, const Catalogue &catalogue, QWidget *parent = nullptr);
    ~PlaceholderServerBar() override;

    CompactMenu *compactMenu() const { return m_compactMenu; }

private:
    CompactMenu *m_compactMenu = nullptr;
};

} // namespace kvn
