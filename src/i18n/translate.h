#pragma once

#include <initializer_list>
#include <utility>

#include <boost/json/object.hpp>

#include <QString>
#include <QStringView>

namespace kvn {

// Placeholder values by name. A string or number is written as text, a list or an object as
// two-space JSON, null or a missing name as nothing.
using MessageParams = boost::json::object;
// The common case of plain text values: translate(u"updater.prompt"_s, {{u"version", version}}).
// QStringView, not QString: QString's private const char * constructor would make
// {{"version", jsonValue}} pick this overload instead of MessageParams.
using MessageTextParams = std::initializer_list<std::pair<QStringView, QStringView>>;

// The text of a key in the language of the registered catalogue (English before one is
// registered), else in English, else the key itself, with every {name} filled from `params`.
// For code that holds no catalogue: stores, start-up and the update prompt.
QString translate(const QString &key, const MessageParams &params = { });
QString translate(const QString &key, MessageTextParams params);

} // namespace kvn
