// The web view's pages as declarations: one layout and one body template a
// page (mustache; {{name}} is escaped for HTML, {{{body}}} is a page's own
// rendered body), and the stylesheet.
#pragma once

namespace web::templates {

extern const char* const kLayout;
extern const char* const kLogin;
extern const char* const kAgencies;
extern const char* const kAgency;
extern const char* const kContact;
extern const char* const kSearch;
extern const char* const kStale;
extern const char* const kReports;
extern const char* const kDownloads;
extern const char* const kMessage;
extern const char* const kStylesheet;

}  // namespace web::templates
