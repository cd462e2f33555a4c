// What the user and the log read of an install that ends because no server
// could deliver a file, and the causes the engine notes in the user's
// language.
//
//   Pieces
//   Causes as shown
//   Texts
#include "engine/failure_text.h"

#include <algorithm>
#include <cctype>

#include "platform/FILE_compress.h"
#include "platform/error_text.h"
#include "platform/services.h"

// --- [Pieces] ----------------------------------------------------------------
namespace {

std::string translated(const std::string& english) {
  std::string out;
  LANG_translate(out, english, 0);
  return out;
}

// The template with its placeholder replaced; a translation that lost the
// placeholder still says the value, after it.
std::string fill(const std::string& templ, const std::string& placeholder, const std::string& value) {
  std::string out = templ;
  const size_t at = out.find(placeholder);
  if (at == std::string::npos) return out + " " + value;
  return out.replace(at, placeholder.size(), value);
}

// Two placeholders, both found in the template itself: a first value that
// holds the second placeholder's text is not filled again.
std::string fill(const std::string& templ, const std::string& p1, const std::string& v1,
                 const std::string& p2, const std::string& v2) {
  const size_t at1 = templ.find(p1), at2 = templ.find(p2);
  if (at1 == std::string::npos || at2 == std::string::npos) return fill(fill(templ, p1, v1), p2, v2);
  std::string out = templ;
  if (at1 > at2) return out.replace(at1, p1.size(), v1).replace(at2, p2.size(), v2);
  return out.replace(at2, p2.size(), v2).replace(at1, p1.size(), v1);
}

bool same_host(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// One cause and the servers that met it, in the order they were listed.
struct cause_group {
  std::string why;
  std::vector<std::string> servers;
};

// A cause without the details in its closing parentheses, which the log
// keeps: "the server's archive is damaged (Error code -105)" is told on the
// alert as "the server's archive is damaged".
std::string brief(const std::string& why) {
  if (why.empty() || why.back() != ')') return why;
  int depth = 0;
  for (size_t i = why.size(); i-- > 0;) {
    if (why[i] == ')') ++depth;
    if (why[i] == '(' && --depth == 0) return i > 1 && why[i - 1] == ' ' ? why.substr(0, i - 1) : why;
  }
  return why;
}

// Alike causes together; with hosts only (the alert's), a host met twice in
// a group (two paths on it) is named once and causes are told briefly, in
// the user's language.
std::vector<cause_group> grouped(const std::vector<server_cause>& causes, bool with_paths) {
  std::vector<cause_group> groups;
  for (const server_cause& c : causes) {
    const std::string why = with_paths ? c.why : shown_cause(brief(c.why));
    auto g = std::find_if(groups.begin(), groups.end(), [&](const cause_group& x) { return x.why == why; });
    if (g == groups.end()) g = groups.insert(groups.end(), {why, {}});
    const std::string who = with_paths ? c.host + c.path : c.host;
    if (std::none_of(g->servers.begin(), g->servers.end(),
                     [&](const std::string& s) { return same_host(s, who); }))
      g->servers.push_back(who);
  }
  return groups;
}

// At most hosts servers named per cause, the rest counted; at most shown
// causes, the rest sent to the log. The alert's words are the user's
// (user), the log's English.
std::string compose(const std::vector<cause_group>& groups, size_t hosts, size_t shown, bool user) {
  const auto tr = [user](const std::string& english) { return user ? translated(english) : english; };
  std::string list;
  for (size_t k = 0; k < groups.size() && k < shown; ++k) {
    const std::vector<std::string>& s = groups[k].servers;
    std::string names;
    for (size_t n = 0; n < s.size() && n < hosts; ++n) names += (n ? ", " : "") + s[n];
    if (s.size() > hosts)
      names = fill(tr("%1:servers% and %2:count% more"), "%1:servers%", names, "%2:count%",
                   std::to_string(s.size() - hosts));
    // The separators are the language's own: French sets a space before ':' and ';'.
    const std::string cause =
        fill(tr("%1:servers%: %2:cause%"), "%1:servers%", names, "%2:cause%", groups[k].why);
    list = list.empty() ? cause : fill(tr("%1:causes%; %2:cause%"), "%1:causes%", list, "%2:cause%", cause);
  }
  if (shown < groups.size())
    list =
        fill(tr("%1:causes%; %2:cause%"), "%1:causes%", list, "%2:cause%", tr("other servers: see log.txt"));
  return fill(tr("no server could deliver it: %1:servers%"), "%1:servers%", list);
}

}  // namespace

// --- [Causes as shown] -------------------------------------------------------
namespace {

// The causes the engine notes in English, for the log; their %N:name%
// parts are what varies (a status, a count, a header's value).
struct cause_words {
  const char* english;
};
const cause_words fixed_causes[] = {
    {"no answer"},
    {"no address"},
    {"the server sent too slowly (under 1 KB/s for 30 seconds)"},
    {"the server answered %1:status%"},
    {"the server's archive is damaged"},
    {"the server's archive is damaged (%1:error%)"},
    {"the body ended after %1:count% of an unannounced number of bytes"},
    {"the body ended after %1:count% of %2:count% bytes"},
    {"the response's header block is too large."},
    {"the response has no status line."},
    {"the response's status line is malformed."},
    {"the response's body is longer than its Content-Length."},
    {"the response's body is longer than the %1:count% bytes this file may have."},
    {"the response's Content-Length \"%1:length%\" is not a plain decimal number."},
    {"the response's Content-Length %1:length% is more than the %2:count% bytes this file may have."},
    {"the response has two different Content-Length headers (%1:length% and %2:length%)."},
    {"the answer is %1:status%, with a page of %2:length% bytes."},
    {"the server sent a response with Transfer-Encoding: %1:encoding%; this client needs Content-Length."},
    {"the response is encoded (Content-Encoding: %1:encoding%); this client takes only the file's own "
     "bytes."},
};

// The values of text where it reads as templ, by placeholder; false when
// it does not. A value runs to the first place the words after it follow,
// the last one to the end.
bool read_as(const std::string& templ, const std::string& text,
             std::vector<std::pair<std::string, std::string>>& values) {
  size_t t = 0, at = 0;
  std::string mark;  // the placeholder whose value is being read
  while (true) {
    const size_t open = templ.find('%', t);
    const size_t close = open == std::string::npos ? open : templ.find('%', open + 1);
    const std::string words = templ.substr(t, open == std::string::npos ? std::string::npos : open - t);
    size_t found = at;
    if (mark.empty()) {
      if (text.compare(at, words.size(), words) != 0) return false;
    } else if (open == std::string::npos) {
      if (words.size() > text.size() - at || !text.ends_with(words)) return false;
      found = text.size() - words.size();
    } else if ((found = text.find(words, at)) == std::string::npos) {
      return false;
    }
    if (!mark.empty()) values.emplace_back(mark, text.substr(at, found - at));
    at = found + words.size();
    if (open == std::string::npos) return at == text.size();
    if (close == std::string::npos) return false;
    mark = templ.substr(open, close + 1 - open);
    t = close + 1;
  }
}

}  // namespace

std::string shown_cause(const std::string& why) {
  for (const cause_words& c : fixed_causes) {
    std::vector<std::pair<std::string, std::string>> v;
    if (!read_as(c.english, why, v)) continue;
    const std::string templ = translated(c.english);
    if (v.size() == 2) return fill(templ, v[0].first, v[0].second, v[1].first, v[1].second);
    return v.empty() ? templ : fill(templ, v[0].first, v[0].second);
  }
  return why;
}

// --- [Texts] -----------------------------------------------------------------
std::string archive_reason(int e) {
  // Only a wrong file is not damage; every other code that blames the
  // archive (a bad header, a short read, too much inside) is. In English,
  // for the log: shown_cause says it to the user.
  return e != FILE_err_signature
             ? fill(std::string("the server's archive is damaged (%1:error%)"), "%1:error%", error_text(e))
             : error_text(e);
}

std::string undeliverable_log_reason(const std::vector<server_cause>& causes) {
  const std::vector<cause_group> groups = grouped(causes, true);
  if (groups.size() < 2) return groups.empty() ? std::string() : groups[0].why;
  return compose(groups, causes.size(), groups.size(), false);
}

std::string undeliverable_reason(const std::vector<server_cause>& causes,
                                 const std::function<bool(const std::string&)>& fits) {
  const std::vector<cause_group> groups = grouped(causes, false);
  if (groups.size() < 2) return groups.empty() ? std::string() : groups[0].why;
  size_t most = 0;
  for (const cause_group& g : groups) most = std::max(most, g.servers.size());
  // Every cause with fewer hosts first: a cause left out says less than a
  // host left out.
  std::string text;
  for (size_t hosts = most; hosts >= 1; --hosts)
    if (fits(text = compose(groups, hosts, groups.size(), true))) return text;
  for (size_t shown = groups.size() - 1; shown >= 1; --shown)
    if (fits(text = compose(groups, 1, shown, true))) return text;
  return text;
}
