#pragma once

#include <memory>

#include <boost/json/value.hpp>

class QWidget;

namespace kvn {

struct ResultsServices;

// The JSON tree of a grid item: as tall as its lines (fixed height, following folds), so the
// grid scrolls and the tree does not.
QWidget *makeSizedJsonTree(const ResultsServices &services, std::shared_ptr<const boost::json::value> value,
    QWidget *parent);
// The JSON tree of the whole response: fills its box and scrolls within it.
QWidget *makeScrollingJsonTree(const ResultsServices &services, std::shared_ptr<const boost::json::value> value,
    QWidget *parent);

} // namespace kvn
