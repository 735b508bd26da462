#pragma once
// What the transport makes of a request's head, read by Beast's parser: the checks that
// refuse it before its body (the HTTP version, the Host, the Origin, the body's framing:
// chunked or two Content-Length)
// and the request the handlers get. Beast types: for the transport and its fuzzer only.
#include "web/HostCheck.h"
#include "web/HttpServer.h"

#include <boost/beast/http.hpp>

namespace requesthead {

using Parser = boost::beast::http::request_parser<boost::beast::http::empty_body>;

struct Refusal
{
    int status;
    QString message;
    const char* why; // for the log
};

// Why a complete head is refused, or none.
std::optional<Refusal> check(const Parser& parser, const HostCheck& hosts, bool secure);
// The refusal for an error of the parser.
Refusal forParseError(boost::beast::error_code ec);
// The request the handlers see, without its body.
WebRequest toWebRequest(const Parser& parser);

} // namespace requesthead
