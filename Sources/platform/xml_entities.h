// XML's five predefined entities and numeric character references.
#ifndef QUORLANE_PLATFORM_XML_ENTITIES_H
#define QUORLANE_PLATFORM_XML_ENTITIES_H

#include <string>
#include <string_view>

namespace quorlane::platform {

// The text with & < > " ' written as &amp; &lt; &gt; &quot; &apos;.
std::string escapeXmlEntities(std::string_view utf8);

// The text with references to the five predefined entities and numeric
// character references (&#233; and &#xE9;, the x in either case) turned into
// the characters they stand for. A reference to a value from 1 to 0x10FFFF
// is read as a UTF-16 text reads it: one to a surrogate gives that code unit,
// so "&#xD83D;&#xDE00;" is one character, and one alone is a lone surrogate
// in its three-byte form. Anything else that starts with & (an unknown name,
// a missing semicolon, no digits, 0 or a value past 0x10FFFF) stays as it
// is. The result may pair surrogates up only in that way, so it is repaired
// into well-formed text by whoever makes a string of it.
std::string unescapeXmlEntities(std::string_view utf8);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_XML_ENTITIES_H
