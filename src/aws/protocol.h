// Wire protocols of the services in use: query (STS, SNS), REST-XML (S3)
// and REST-JSON (Lambda). Each adds build, unmarshal and unmarshal-error
// handlers to a client's lists; the operation's own marshal and unmarshal
// functions do the per-operation work.
#pragma once

#include "aws/request.h"
#include "aws/url.h"

#include <pugixml.hpp>

#include <string>

namespace aws::protocol {

enum class Kind { kQuery, kRestXml, kRestJson };

// Adds "<protocol>.Build", "<protocol>.Unmarshal" and
// "<protocol>.UnmarshalError" handlers.
void Install(Handlers& handlers, Kind kind);

// Query protocol: a form body "Action=..&Version=..&<params>".
void SetQueryBody(Request& r, const QueryParams& params);

// Parses the response body as XML; a failure becomes a SerializationError.
base::Error ParseXmlBody(Request& r, pugi::xml_document& doc);
// The text of the first descendant element named `name` of `node`.
std::string ChildText(const pugi::xml_node& node, const char* name);

// "Not Found" for 404 and so on; "" when unknown.
std::string StatusText(int status);

}  // namespace aws::protocol
