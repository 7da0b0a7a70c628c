/*
 * Builds the two JSON tree widgets the results views place. One is as tall as its lines and has no
 * scroll bars, for a grid that does the scrolling; the other keeps its scroll bars and fills its
 * box.
 */
#include "results/results_json_view.h"

#include "results/json_tree_viewer.h"
#include "results/results_services.h"

namespace kvn {

QWidget *makeSizedJsonTree(const ResultsServices &services, std::shared_ptr<const boost::json::value> value,
    QWidget *parent)
{
    auto *tree = new JsonTreeViewer(services.catalogue, services.desktop, parent);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setFocusPolicy(Qt::ClickFocus);
    tree->setData(std::move(value));
    // Height is read now and again on each contentHeightChanged, so folding, unfolding or a
    // finished count resizes the tree.
    tree->setFixedHeight(tree->contentHeight());
    QObject::connect(tree, &JsonTreeViewer::contentHeightChanged, tree,
        [tree] { tree->setFixedHeight(tree->contentHeight()); });
    return tree;
}

QWidget *makeScrollingJsonTree(const ResultsServices &services, std::shared_ptr<const boost::json::value> value,
    QWidget *parent)
{
    auto *tree = new JsonTreeViewer(services.catalogue, services.desktop, parent);
    tree->setData(std::move(value));
    return tree;
}

} // namespace kvn
