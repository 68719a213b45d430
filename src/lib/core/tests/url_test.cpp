/*
 * Pins down which texts Url::parse refuses, what it turns accepted ones into, and how the
 * allow-list helpers judge the result. The three tests build on each other in meaning: the helpers
 * compare plain bytes, which is only sound because parsing has already refused ambiguous hosts and
 * normalised the rest. All inputs are literals or built from the maker_domain constant, and no
 * request is sent.
 */
#include "lib/core/url.h"

#include <gtest/gtest.h>

#include <morv/hosts.h>

namespace morv {
namespace {

// Texts on which URL parsers disagree about the host, or that smuggle
// something past a host check. Every one must be refused.
TEST(Url, refuses_texts_that_parsers_read_differently) {
  using namespace std::string_literals;
  const std::string refused[] = {
      "https://evil.example\\@morv.example/",  // backslash: libcurl reads userinfo, browsers a path
      "https://evil.example\\.morv.example/",
      "https:\\\\morv.example/",
      "https://user@morv.example/",  // user information
      "https://:pw@morv.example/",
      "https://morv.example@evil.example/",
      "https://a@b@morv.example/",
      "https://morv.example;opt/",
      "https:/morv.example/",  // slash counts other than two
      "https:///morv.example/",
      "https:morv.example/",
      "//morv.example/",
      "morv.example/x",
      "https://morv.example /",  // white space and control characters
      " https://morv.example/",
      "https://morv.example/a b",
      "https://morv.example/\t",
      "https://morv.exa\tmple/",
      "https://morv.example/\r\nX: 1",
      "https://morv.example\0.evil/"s,
      "https://morv.example/\x7f",
      "https://mo%72v.example/",  // percent-encoded host
      "https://evil.example%2f.morv.example/",
      "https://[fe80::1%25eth0]/",  // zone id
      "https://127.1/",             // IPv4 shorthands a browser widens
      "https://0x7f.0.0.1/",
      "https://0177.0.0.1/",
      "https://2130706433/",
      "https://1.2.3.4.5/",
      "https://x.1/",
      "https://morv.example:443:80/",  // bad ports
      "https://morv.example:abc/",
      "https://morv.example:99999/",
      "https://mo*rv.example/",  // characters no host name has
      "https://mo!rv.example/",
      "https://morv.example/\xc3\xbc",  // non-ASCII outside the host
      "https://morv.example/?q=\xc3\xbc",
      "https://\xff\xfe.example/",  // not UTF-8
      "ftp://morv.example/",        // other schemes
      "file:///etc/passwd",
      "wss://morv.example/",
      "javascript:alert(1)",
      "https://",
      "https:///",
      "https://:443/",
      "https://[::1/",
      "",
  };
  // EXPECT rather than ASSERT, so one accepted text does not hide the others behind it in the
  // table.
  for (const std::string& text : refused) {
    auto parsed = Url::parse(text);
    EXPECT_FALSE(parsed) << "accepted: " << text;
  }
}

// Scheme and host come out in lower case while path and query keep theirs, and a missing path
// becomes "/". The whole text is compared as well, since it must carry the normalised host and not
// the one typed.
TEST(Url, normalises_what_it_accepts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
    const char* sent;
  };
  // The literals with \xbc and \x9c are split because a hex escape takes in every hex digit after
  // it, and the "c" or "C" that follows is one. In the last two entries the "@" comes after "?" or
  // "#", outside the authority, so the host stays morv.example and the text is accepted.
  const Case cases[] = {
      {"https://morv.example", "https", "morv.example", "/", "https://morv.example/"},
      {"HTTPS://Core.MORV.Example/Path?q=1", "https", "core.morv.example", "/Path",
       "https://core.morv.example/Path?q=1"},
      {"https://a.b.morv.example:8443/x/y?z#frag", "https", "a.b.morv.example", "/x/y",
       "https://a.b.morv.example:8443/x/y?z#frag"},
      {"https://b\xc3\xbc"
       "cher.example/",
       "https", "xn--bcher-kva.example", "/", "https://xn--bcher-kva.example/"},
      {"https://B\xc3\x9c"
       "CHER.example/",
       "https", "xn--bcher-kva.example", "/", "https://xn--bcher-kva.example/"},
      // An ideographic full stop is a dot once mapped; the host sent is the mapped one.
      {"https://evil.example\xe3\x80\x82morv.example/", "https", "evil.example.morv.example", "/",
       "https://evil.example.morv.example/"},
      {"http://127.0.0.1:8080/v1", "http", "127.0.0.1", "/v1", "http://127.0.0.1:8080/v1"},
      {"http://[0:0::1]:9/", "http", "[::1]", "/", "http://[::1]:9/"},
      {"https://morv.example./", "https", "morv.example.", "/", "https://morv.example./"},
      {"https://morv.example?x@evil.example", "https", "morv.example", "/", "https://morv.example/?x@evil.example"},
      {"https://morv.example#@evil.example", "https", "morv.example", "/", "https://morv.example/#@evil.example"},
  };
  for (const auto& c : cases) {
    auto parsed = Url::parse(c.text);
    // ASSERT here, because the lines below dereference the result.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    const Url& url = *parsed;
    EXPECT_EQ(url.scheme(), c.scheme) << c.text;
    EXPECT_EQ(url.host(), c.host) << c.text;
    EXPECT_EQ(url.path(), c.path) << c.text;
    EXPECT_EQ(url.text(), c.sent) << c.text;
  }
}

TEST(Url, allow_list_helpers_compare_the_parsed_host) {
  // Taken from the program's own constant, so the cases follow the domain if it changes.
  const std::string domain(hosts::maker_domain);
  struct Case {
    std::string text;
    bool under_domain;
    bool loopback;
  };
  const Case cases[] = {
      {"https://" + domain + "/", true, false},
      {"https://core." + domain + "/", true, false},
      {"https://a.b." + domain + ":8443/p?q", true, false},
      {"HTTPS://CORE." + domain + "/", true, false},
      {"https://evil" + domain + "/", false, false},  // no dot before the domain
      {"https://" + domain + ".evil.example/", false, false},
      {"https://" + domain + "./", false, false},  // trailing dot
      {"https://x." + domain + "./", false, false},
      {"https://127.0.0.1/", false, true},
      {"http://127.0.0.1:7000/", false, true},
      {"http://[::1]:7000/", false, true},
      {"http://localhost:7000/", false, true},
      {"http://LOCALHOST:7000/", false, true},
      {"http://127.0.0.2/", false, false},
      {"http://localhost.evil.example/", false, false},
  };
  // These texts must all parse, including the ones expected to match nothing, so that a false
  // result comes from the helper and not from a refusal.
  for (const auto& c : cases) {
    auto url = Url::try_parse(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(host_is_or_under(*url, domain), c.under_domain) << c.text;
    EXPECT_EQ(is_loopback_host(*url), c.loopback) << c.text;
  }
  auto exact = Url::try_parse("https://liquid." + domain + "/intake");
  ASSERT_TRUE(exact);
  EXPECT_TRUE(host_equals(*exact, "liquid." + domain));
  // Equality does not reach down to subdomains: liquid.<domain> is under the domain but not equal
  // to it.
  EXPECT_FALSE(host_equals(*exact, domain));
  EXPECT_TRUE(is_https(*exact));
  // Every string ends with the empty string, so an empty domain is a case of its own and must
  // match nothing.
  EXPECT_FALSE(host_is_or_under(*exact, ""));
}

}  // namespace
}  // namespace morv
