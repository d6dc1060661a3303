/*
 * The page shells of the web view, held as constant mustache text with no logic of their own. A
 * page takes two passes: its body template is filled first, then the result goes into the layout
 * as ready HTML. Flags and lists in the data choose what shows: a # section appears for a true
 * value and repeats for a list, a ^ section appears when the value is missing or false. Values in
 * double braces are escaped, so only the layout's body passes through as it is. Each text is a raw
 * string literal, so a closing parenthesis followed directly by a double quote inside the HTML
 * would end it early.
 */
#include "web/templates.h"

namespace web::templates {

// Because body is inserted unescaped, whatever fills it must already be escaped, as a rendered
// body template is. The title serves both the browser tab and the h1, which is why headings within
// bodies start at h2. The id main is the skip link's target, so no body may reuse it. Menu and
// user are separate switches: without user the logout form and its csrf field vanish, whatever
// menu says. Logging out is a POST carrying the token, so following a plain link cannot do it.
const char* const kLayout = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{title}} - Harrowdale</title>
<link rel="stylesheet" href="/style.css">
</head>
<body>
<a class="skip" href="#main">Skip to content</a>
<header>
<p class="brand">Harrowdale</p>
{{#menu}}<nav aria-label="Main">
<ul>
<li><a href="/agencies">Agencies</a></li>
<li><a href="/search">Search contacts</a></li>
<li><a href="/stale">Neglected branches</a></li>
<li><a href="/reports">Reports</a></li>
<li><a href="/downloads">Downloads</a></li>
</ul>
</nav>{{/menu}}
{{#user}}<form class="logout" method="post" action="/logout">
<input type="hidden" name="csrf" value="{{csrf}}">
<button type="submit">Log out {{user}}</button>
</form>{{/user}}
</header>
<main id="main">
<h1>{{title}}</h1>
{{{body}}}
</main>
<footer><p>A read-only view of the register.</p></footer>
</body>
</html>
)";

// The user name is put back into the form when user is given, but the password field has no value
// to fill, so it must be typed again after a message.
const char* const kLogin =
    R"({{#message}}<p class="message" role="alert">{{message}}</p>{{/message}}
<form method="post" action="/login">
<input type="hidden" name="csrf" value="{{csrf}}">
<p><label for="user">User name</label>
<input id="user" name="user" autocomplete="username" required value="{{user}}"></p>
<p><label for="password">Password</label>
<input id="password" name="password" type="password" autocomplete="current-password" required></p>
<p><button type="submit">Log in</button></p>
</form>
)";

// The any flag stands outside the rows list because a list section repeats: inside it, the caption
// and table head would be printed once per agency. The link values are whole addresses, query
// included. Submitting the form sends only q, so no page position goes along with a new search.
const char* const kAgencies = R"(<form method="get" action="/agencies" role="search">
<p><label for="q">Code or name</label>
<input id="q" name="q" type="search" value="{{q}}">
<button type="submit">Find</button></p>
</form>
{{#any}}<table>
<caption>{{caption}}</caption>
<thead><tr><th scope="col">Code</th><th scope="col">Name</th><th scope="col">Rating</th></tr></thead>
<tbody>
{{#rows}}<tr><td><a href="{{href}}">{{code}}</a></td><td>{{name}}</td><td>{{rating}}</td></tr>
{{/rows}}</tbody>
</table>{{/any}}
{{^any}}<p>No agency found.</p>{{/any}}
<nav aria-label="Pages of agencies" class="pages">
{{#paged}}<a href="{{first}}">First page</a>{{/paged}}
{{#next}}<a href="{{next}}" rel="next">Next page</a>{{/next}}
</nav>
)";

// Mustache looks up a name missing from a row in the enclosing data, so a branch or staff row must
// set its own rating or it would show the agency's. An address is a nested list: two lines give
// two line breaks inside one cell. The tel value is used as the entire link target, so it must
// bring its own scheme, while telephone is the text shown. The log pages one way, towards older
// contacts, with a jump back to the newest.
const char* const kAgency = R"(<p>Rating: {{rating}}</p>
<section aria-labelledby="branches">
<h2 id="branches">Branches</h2>
{{#any_branch}}<table>
<thead><tr><th scope="col">Location</th><th scope="col">Place</th><th scope="col">Address</th><th scope="col">Telephone</th><th scope="col">Fax</th><th scope="col">Rating</th></tr></thead>
<tbody>
{{#branches}}<tr><td>{{code}}</td><td>{{place}}</td><td><address>{{#address}}{{line}}<br>{{/address}}</address></td><td>{{#telephone}}<a href="{{tel}}">{{telephone}}</a>{{/telephone}}</td><td>{{fax}}</td><td>{{rating}}</td></tr>
{{/branches}}</tbody>
</table>{{/any_branch}}
{{^any_branch}}<p>No branches.</p>{{/any_branch}}
</section>
<section aria-labelledby="staff">
<h2 id="staff">Staff</h2>
{{#any_staff}}<table>
<thead><tr><th scope="col">Branch</th><th scope="col">Initials</th><th scope="col">Name</th><th scope="col">Rating</th></tr></thead>
<tbody>
{{#staff}}<tr><td>{{branch}}</td><td>{{initials}}</td><td>{{name}}</td><td>{{rating}}</td></tr>
{{/staff}}</tbody>
</table>{{/any_staff}}
{{^any_staff}}<p>No staff.</p>{{/any_staff}}
</section>
<section aria-labelledby="log">
<h2 id="log">Contact log</h2>
{{#any_contact}}<table class="log">
<caption>{{log_caption}}</caption>
<thead><tr><th scope="col">Date</th><th scope="col">Branch</th><th scope="col">Staff</th><th scope="col">Summary</th><th scope="col">Current?</th><th scope="col">In report</th><th scope="col">Details</th></tr></thead>
<tbody>
{{#contacts}}<tr><td>{{#iso}}<time datetime="{{iso}}">{{date}}</time>{{/iso}}</td><td>{{branch}}</td><td>{{staff}}</td><td><a href="{{href}}">{{summary}}</a></td><td>{{current}}</td><td>{{print}}</td><td>{{#memo}}<pre>{{memo}}</pre>{{/memo}}</td></tr>
{{/contacts}}</tbody>
</table>{{/any_contact}}
{{^any_contact}}<p>No contacts.</p>{{/any_contact}}
<nav aria-label="Pages of the contact log" class="pages">
{{#paged}}<a href="{{newest}}">Newest contacts</a>{{/paged}}
{{#older}}<a href="{{older}}" rel="next">Older contacts</a>{{/older}}
</nav>
</section>
)";

// A contact without iso leaves the date empty even if date is set, since both sit in the same
// section. A missing memo gives "None." here, where the log table of kAgency leaves its cell
// blank.
const char* const kContact = R"(<dl>
<dt>Agency</dt><dd><a href="{{agency_href}}">{{agency}}</a> {{agency_name}}</dd>
<dt>Branch</dt><dd>{{branch}} {{place}}</dd>
<dt>Staff</dt><dd>{{staff}} {{staff_name}}</dd>
<dt>Date</dt><dd>{{#iso}}<time datetime="{{iso}}">{{date}}</time>{{/iso}}</dd>
<dt>Summary</dt><dd>{{summary}}</dd>
<dt>Current?</dt><dd>{{current}}</dd>
<dt>Include in report</dt><dd>{{print}}</dd>
</dl>
<h2>Details</h2>
{{#memo}}<pre>{{memo}}</pre>{{/memo}}{{^memo}}<p>None.</p>{{/memo}}
)";

// Before a search neither searched nor any is set and only the form shows; a search with no hits
// shows the summary line alone; hits add the table. Rows share the names agency and summary with
// the page's own data, so each row must set both or it would repeat the filter or the status text.
// An unticked checkbox sends nothing, so a missing current means off.
const char* const kSearch = R"(<form method="get" action="/search" role="search">
<p><label for="q">Text in the summary or details</label>
<input id="q" name="q" type="search" value="{{q}}" required></p>
<p><label for="from">From date</label> <input id="from" name="from" value="{{from}}" placeholder="2026-12-22">
<label for="to">To date</label> <input id="to" name="to" value="{{to}}" placeholder="2026-12-31">
<label for="agency">Agency code</label> <input id="agency" name="agency" value="{{agency}}" size="4"></p>
<p><input id="current" name="current" type="checkbox" value="1"{{#current}} checked{{/current}}>
<label for="current">Current contacts only</label></p>
<p><button type="submit">Search</button></p>
</form>
{{#message}}<p class="message" role="alert">{{message}}</p>{{/message}}
{{#searched}}<p role="status">{{summary}}</p>{{/searched}}
{{#any}}<table class="log">
<thead><tr><th scope="col">Date</th><th scope="col">Agency</th><th scope="col">Branch</th><th scope="col">Staff</th><th scope="col">Summary</th><th scope="col">Lines of the details</th></tr></thead>
<tbody>
{{#rows}}<tr><td>{{#iso}}<time datetime="{{iso}}">{{date}}</time>{{/iso}}</td><td><a href="{{agency_href}}">{{agency}}</a></td><td>{{branch}}</td><td>{{staff}}</td><td><a href="{{href}}">{{summary}}</a></td><td>{{#matched}}<pre>{{matched}}</pre>{{/matched}}</td></tr>
{{/rows}}</tbody>
</table>{{/any}}
<nav aria-label="Pages of results" class="pages">
{{#previous}}<a href="{{previous}}" rel="prev">Previous page</a>{{/previous}}
{{#next}}<a href="{{next}}" rel="next">Next page</a>{{/next}}
</nav>
)";

// The listed flag encloses both outcomes, so "No neglected branch." appears only once a list was
// made: listed with any false prints it, while neither set prints just the form. A row without iso
// reads "never" instead of a date.
const char* const kStale = R"(<form method="get" action="/stale">
<p><label for="days">No contact in the last (days)</label>
<input id="days" name="days" type="number" min="0" value="{{days}}" required>
<label for="agency">Agency code (optional)</label>
<input id="agency" name="agency" value="{{agency}}" size="4">
<button type="submit">List</button></p>
</form>
{{#message}}<p class="message" role="alert">{{message}}</p>{{/message}}
{{#listed}}{{#any}}<table>
<thead><tr><th scope="col">Agency</th><th scope="col">Branch</th><th scope="col">Last contact</th><th scope="col">Agency name</th><th scope="col">Location</th></tr></thead>
<tbody>
{{#rows}}<tr><td><a href="{{href}}">{{agency}}</a></td><td>{{branch}}</td><td>{{#iso}}<time datetime="{{iso}}">{{date}}</time>{{/iso}}{{^iso}}never{{/iso}}</td><td>{{name}}</td><td>{{place}}</td></tr>
{{/rows}}</tbody>
</table>{{/any}}
{{^any}}<p>No neglected branch.</p>{{/any}}{{/listed}}
<nav aria-label="Pages of branches" class="pages">
{{#paged}}<a href="{{first}}">First page</a>{{/paged}}
{{#next}}<a href="{{next}}" rel="next">Next page</a>{{/next}}
</nav>
)";

// The placeholder is only a hint and is not submitted. It shows day, month, year, so 22/12/26 is
// the day that kSearch hints at as 2026-12-22.
const char* const kReports = R"(<p>Each report is the printed report as a PDF document.</p>
<ul>
<li><a href="/reports/agencies.pdf">Agency and branch details</a></li>
<li><a href="/reports/current.pdf">Current contact information</a></li>
</ul>
<form method="get" action="/reports/since.pdf">
<p><label for="from">Contacts from a given date</label>
<input id="from" name="from" value="{{from}}" placeholder="22/12/26" required>
<button type="submit">Make the PDF</button></p>
</form>
)";

// The name is repeated in both link texts so that each link still makes sense when read out of its
// row, for instance in a screen reader's list of links.
const char* const kDownloads =
    R"(<p>Each file as <code>tarven export</code> writes it: UTF-8, dates as ISO 8601.</p>
<table>
<thead><tr><th scope="col">File</th><th scope="col">CSV</th><th scope="col">JSON Lines</th></tr></thead>
<tbody>
{{#files}}<tr><th scope="row">{{name}}</th><td><a href="{{csv}}" download>{{name}} as CSV</a></td><td><a href="{{jsonl}}" download>{{name}} as JSON Lines</a></td></tr>
{{/files}}</tbody>
</table>
)";

// The message is escaped, so it must be plain text: markup in it would be shown literally.
const char* const kMessage = R"(<p role="alert">{{message}}</p>
)";

// The skip link is moved off the screen rather than hidden, because a hidden link could not take
// keyboard focus; on focus it returns to the page flow. Header links stay white although the
// general link colour comes later, as the header rule is more specific. With pre-wrap, memo text
// keeps its line breaks yet long lines still wrap.
const char* const kStylesheet =
    R"(body { font-family: sans-serif; margin: 0; color: #111; background: #fff; line-height: 1.4; }
header { background: #0b2a5b; color: #fff; padding: 0.5rem 1rem; display: flex; flex-wrap: wrap; align-items: center; gap: 1rem; }
header a { color: #fff; }
.brand { font-weight: bold; margin: 0; }
nav ul { list-style: none; display: flex; flex-wrap: wrap; gap: 1rem; margin: 0; padding: 0; }
.logout { margin-left: auto; }
main { padding: 0 1rem 1rem; }
footer { padding: 0.5rem 1rem; border-top: 1px solid #ccc; color: #333; }
table { border-collapse: collapse; margin: 0.5rem 0; }
caption { text-align: left; font-weight: bold; padding: 0.25rem 0; }
th, td { border: 1px solid #999; padding: 0.2rem 0.4rem; text-align: left; vertical-align: top; }
thead th { background: #e4e9f2; }
pre { margin: 0; font-family: monospace; white-space: pre-wrap; }
address { font-style: normal; }
a { color: #0645ad; }
a:focus, button:focus, input:focus { outline: 3px solid #e08a00; outline-offset: 1px; }
.skip { position: absolute; left: -10000px; }
.skip:focus { position: static; }
.pages a { margin-right: 1rem; }
.message { color: #8a0000; font-weight: bold; }
)";

}  // namespace web::templates
