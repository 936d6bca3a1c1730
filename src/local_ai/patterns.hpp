/*
 * Holds the regular expressions of the cleaning as X-macro tables: a table calls the macro it is
 * handed once for each row, so code built from the rows follows them without a second list. Rows
 * of the first table carry a name and become an accessor function each; rows of the other four
 * hold only a pattern and are reached by position in a span. The cleaning passes ask an accessor
 * for its compiled pattern and combine it with their own replacement text. Group numbers are
 * therefore shared between both sides: clean_markdown rewrites BOLD_STARS with "$1", which keeps
 * the inner text only while group 1 holds it.
 */
#pragma once

// Every fixed pattern of the prompt and output cleaning, under its own name, in one table. Each is compiled
// once per process on first use and then shared read-only by all threads; a fixed pattern that does not
// compile is a defect of the program and stops it with "static regex compiles".

#include <span>
#include <string_view>

#include "support/regex.hpp"

// clang-format off
#define TV_FIXED_PATTERNS(X) \
  X(THINK_BLOCK, R"re((?is)<think>.*?</think>)re") \
  X(INJECTION_PHRASES, R"re((?i)\b(ignore|disregard|forget)\s+(all\s+)?(previous|above|prior)\s+(instructions?|rules?|prompts?)\b|\b(new\s+instructions?|system\s+prompt|you\s+are\s+now)\b)re") \
  X(REASONING_HEADER, R"re((?i)^\s*(thinking\s*process|thinking|reasoning|analysis|chain[\s-]of[\s-]thought|let\s+me\s+(think|analyze|break|work|consider)|here'?s\s+my\s+(thinking|reasoning|analysis|plan|process)|my\s+(thinking|reasoning|analysis|plan)|step\s*1\b|first,?\s+i\b)\s*[:.\-]?\s*$|^\s*(thinking\s*process|reasoning|analysis)\s*:)re") \
  X(REASONING_LIST_LINE, R"re((?i)^\s*(\d+[.)]\s|[-*•]\s|task\s*:|style\s*:|format\s*:|tone\s*:|audience\s*:|requirements?\s*:|output\s*:|constraints?\s*:|goal\s*:|step\s*\d+\b|analyze\b))re") \
  X(HEADING_MARKS, R"re((?m)^#{1,6}\s+)re") \
  X(BOLD_STARS, R"re(\*\*(.*?)\*\*)re") \
  X(BOLD_UNDERSCORES, R"re(__(.*?)__)re") \
  X(STRIKETHROUGH, R"re(~~(.*?)~~)re") \
  X(CODE_FENCE, R"re((?s)```.*?```)re") \
  X(INLINE_CODE, R"re(`([^`]+)`)re") \
  X(IMAGE, R"re(!\[([^\]]*)\]\([^)]*\))re") \
  X(LINK, R"re(\[([^\]]*)\]\([^)]*\))re") \
  X(BLOCKQUOTE, R"re((?m)^>\s+)re") \
  X(HORIZONTAL_RULE, R"re((?m)^[-*_]{3,}\s*$)re") \
  X(STAR_BULLET, R"re((?m)^[*+]\s+)re") \
  X(PLACEHOLDER, R"re((?i)\[(?:mention|insert|add|include|describe|list|note|specify|fill in|enter|put|write|your)[^\]]*\])re") \
  X(EMPTY_BRACKETS, R"re(\[\s*\])re") \
  X(DOT_WRAPPED_WORD, R"re([·•][\w\d]+[·•])re") \
  X(LABEL_LINE, R"re((?i)^\s*(title|agent\s*name|agent|listing\s*agent|brokerage|broker|license\s*#?)\s*:)re") \
  X(BEDS_CLAIM, R"re((?i)(\d+(?:\.\d+)?)\s*[-–]?\s*(?:bed(?:room)?s?|BD)\b)re") \
  X(BATHS_CLAIM, R"re((?i)(\d+(?:\.\d+)?)\s*[-–]?\s*(?:bath(?:room)?s?|BA)\b)re") \
  X(AREA_CLAIM, R"re((?i)([\d,]+(?:\.\d+)?)\s*(?:sq\.?\s*(?:ft|feet)|square\s*feet|sqft)\b)re") \
  X(AREA_IN_WORDS, R"re((?i)\b(?:nearly\s+|almost\s+|about\s+|over\s+|just\s+(?:over|under)\s+|roughly\s+|around\s+)?(?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|hundred|thousand|million|billion)(?:[\s-]+(?:one|two|three|four|five|six|seven|eight|nine|ten|hundred|thousand|million|billion|and))*\s+(?:square\s*feet|sq\.?\s*ft|sqft)\b)re") \
  X(PRICE_CLAIM, R"re((?i)\$\s?(\d[\d,]{2,}(?:\.\d+)?)(\s*(?:/\s*mo|/\s*month|per\s*month|a\s*month|/\s*sq|per\s*sq))?)re") \
  X(BUILT_YEAR, R"re((?i)\b(built|constructed|completed|erected|circa)(\s+in)?\s+(\d{4})\b)re") \
  X(YEAR_WITH_WORD, R"re((?i)\b(\d{4})([- ](?:construction|build|vintage|built)))re") \
  X(BUILT_IN_YEAR, R"re((?i)\b(?:built|constructed|completed)\s+in\s+\d{4}\b\s*)re") \
  X(CIRCA_YEAR, R"re((?i)\bcirca\s+\d{4}\b\s*)re") \
  X(YEAR_CONSTRUCTION, R"re((?i)\b\d{4}[- ](?:construction|build|vintage)\b\s*)re") \
  X(ACRES_CLAIM, R"re((?i)\b(?:nearly\s+|almost\s+|about\s+|over\s+|roughly\s+)?(\d+(?:\.\d+)?)\s*-?\s*acres?\b)re") \
  X(ACRES_IN_WORDS, R"re((?i)\b(?:nearly\s+|almost\s+|about\s+|over\s+|roughly\s+|around\s+)?(?:one|two|three|four|five|six|seven|eight|nine|ten)(?:[\s-]+(?:and|a\s+half|one|two|three|four|five|six|seven|eight|nine))*\s+acres?\b)re") \
  X(ACRES_PHRASE, R"re((?i)\b(?:nearly\s+|almost\s+|about\s+|over\s+|roughly\s+)?\d+(?:\.\d+)?\s*-?\s*acres?(?:\s+(?:of\s+land|lot|of\s+space))?\b\s*)re") \
  X(ACRES_PHRASE_IN_WORDS, R"re((?i)\b(?:nearly\s+|almost\s+|about\s+|over\s+|roughly\s+|around\s+)?(?:one|two|three|four|five|six|seven|eight|nine|ten)(?:[\s-]+(?:and|a\s+half|one|two|three|four|five|six|seven|eight|nine))*\s+acres?(?:\s+(?:of\s+land|lot|of\s+space))?\b\s*)re") \
  X(STAT_BLOCK, R"re((?i)\n\s*\$[\d,]+(?:/mo)?\s*\n\s*\d+\s*bd\s*/\s*[\d.]+\s*ba[^\n]*$)re") \
  X(MISSING_SENTENCE_SPACE, R"re(([.!?])([A-Z][a-z]))re") \
  X(SCHOOL_BULLET, R"re((?im)^\s*[-–•*]\s*[^.\n]*\b(?:school|schools|school district|elementary|middle school|high school)\b[^.\n]*\.?\s*$)re") \
  X(SCHOOL_SENTENCE, R"re((?i)[^.!?\n]*\b(?:top(?:-rated)?\s+schools?|great\s+schools?|close to\s+(?:\w+\s+)?schools?|near(?:by)?\s+schools?|school\s+district)\b[^.!?\n]*[.!?]?\s*)re") \
  X(LINE_BREAKS, R"re(\s*\n+\s*)re") \
  X(OPEN_HOUSE_PREFIX, R"re((?i)^\s*open\s+house[\s:·.\-]*)re") \
  X(OPEN_HOUSE_LINE, R"re((?i)^\s*open\s+house\b)re") \
  X(PRICE_SENTENCE, R"re((?i)[^.!?\n]*\$\s?\d[\d,]*(?:\.\d+)?\s?(?:[kmKM]|million|thousand)?[^.!?\n]*[.!?]?\s*)re") \
  X(TRANSLATION_PREAMBLE, R"re((?i)^\s*(sure[,!]?\s*)?(here(?:'s| is| are)?\s+(?:the|your)\s+)?(translation|translated (?:text|version|listing)|the (?:spanish|french|chinese|korean|arabic|hindi|vietnamese|tagalog|filipino) (?:version|translation))\s*[:\-—]\s*\n)re") \
  X(EXTRA_BLANK_LINES, R"re(\n{3,})re")

// A row matches the whole sentence around its phrase: `[^.!?\n]*` reaches back to the previous end
// mark or line break, and the tail takes the end mark and the whitespace after it, line breaks
// included. In "Nice yard. Hurry, call now! Big garage." the match is " Hurry, call now! " with
// the blanks on both sides, so taking it out whole gives "Nice yard.Big garage.", the form that
// MISSING_SENTENCE_SPACE finds. Paragraph breaks can go the same way, which is one reason
// layout_paragraphs runs after the sentence passes.
#define TV_PRESSURE_PATTERNS(X) \
  X(R"re((?i)[^.!?\n]*\b(?:won'?t last|act (?:fast|now|quickly)|hurry|don'?t (?:miss|wait)|before (?:it'?s? gone|someone else|the market|listing changes|similar inventory)|disappears? fast|selling fast|going fast|limited time|once[- ]in[- ]a[- ]lifetime)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:high (?:interest|demand)|serious (?:investors?|buyers?)|multiple offers?|bidding war|hot (?:market|property)|everyone (?:wants?|is looking))\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:landmark purchase|once in a lifetime|dream come true|opportunity of a lifetime)\b[^.!?\n]*[.!?]?\s*)re")

// Context words keep these rows narrow. "Mediterranean" counts only before a word such as "charm"
// or "villa"; the `\w*uranean` row takes misspellings like "Mediteuranean", not the correct word,
// which ends in "rranean". The "rare" row wants exactly one word in between: "rare corner
// property" matches it, "rare property" does not. The last two rows use `(?im)`, where `$` also
// matches at a line's end: "Stop by!" closing a line is taken, while "Stop by Saturday at noon."
// is left. Without the `m` they would match only at the end of the text.
#define TV_HYPE_PATTERNS(X) \
  X(R"re((?i)[^.!?\n]*\b(?:architectural showpiece|architectural masterpiece|design showpiece)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:modern minimalism|minimalist design|contemporary elegance|timeless elegance)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:Mediterranean (?:warmth|charm|estate|villa)|Tuscan (?:warmth|elegance|charm)|Spanish[- ](?:colonial|revival))\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b\w*uranean\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:marble finishes|refined marble|polished marble|imported marble)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:expansive (?:glass|walls of glass|windows)|floor[- ]to[- ]ceiling windows|wall of glass)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:dramatic (?:two[- ]way|double[- ]sided) fireplace|statement fireplace|signature fireplace)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\bseamless indoor[- ]outdoor (?:living|flow|connection)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\brare\s+\w+\s+(?:estate|home|property|opportunity|find|gem)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?im)[^.!?\n]*\bcome (?:visit|see for yourself|check it out|by)[.!?]?\s*$)re") \
  X(R"re((?im)[^.!?\n]*\bstop by[.!?]?\s*$)re")

#define TV_EVENT_EXTRA_PATTERNS(X) \
  X(R"re((?i)[^.!?\n]*\b(?:cocktails?|drinks?|wine|beer|champagne|mimosas?|lemonade|coffee|donuts?|snacks?|treats?|refreshments?|appetizers?|hors[- ]?d'?oeuvres?)\s+(?:on|will be|provided|served|available|for everyone|courtesy)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:cocktails?|drinks?|refreshments?)\s+on\s+(?:me|us|the (?:agent|house))\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:bring(?:ing)?|providing|i'?ll have)\s+(?:cocktails?|drinks?|wine|coffee|snacks?|refreshments?|treats?)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:raffle|giveaway|free\s+gift|door\s+prize|drawing|sweepstakes?)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\bi\s+have\s+(?:the\s+)?(?:contractor'?s|builder'?s|architect'?s|designer'?s|seller'?s|owner'?s|neighbor'?s|prior\s+owner'?s)?\s*(?:contact|info|number|email|details|references?)\s+(?:on\s+hand|with\s+me|available|ready)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\bi\s+(?:can|will|could|would)\s+(?:get you in touch|put you in touch|introduce you|connect you|hook you up)\s+(?:with|to)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:contractor|builder|architect|designer)\s+(?:contact|info|number|references?)\s+(?:available|on hand|ready)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\bbring\s+questions\s+about\b[^.!?\n]*\bi\s+have\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?im)[^.!?\n]*\b(?:is it true|right|can you believe (?:it|that))[?!]+\s*$)re") \
  X(R"re((?im)[^.!?\n]*\b(?:does(?:n'?t)? get better than this|what'?s not to love|how could you not)[?!]?\s*$)re") \
  X(R"re((?im)[^.!?\n]*\byou in\?\s*$)re") \
  X(R"re((?im)[^.!?\n]*\bsee you there\?\s*$)re")

// Rows differ in how far they reach. Those with `[^.!?\n]` stay on one line before the phrase,
// while those with `[^.!?]` cross line breaks: in "Bright corner lot\nThis home offers shade." the
// unpunctuated first line is matched as well. The "upgrades are real and visible" row takes only
// the phrase at a line's start and leaves the words after it. "feels seamless" stands in two rows,
// so letting it through means editing both.
#define TV_STOCK_PHRASE_PATTERNS(X) \
  X(R"re((?i)[^.!?\n]*\b(?:in a way (?:you|most people|they) (?:don'?t|do not|wouldn'?t|would not) expect)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:something special|truly special|truly unique|this exceptional|this remarkable|this stunning|this rare|this unique home)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:an opportunity to|the opportunity to|you'?ll discover|discover the|step into|experience the (?:difference|magic|beauty))\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:nestled in|tucked away in)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:boasts?|boasting)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:show off this home|really show off|feels seamless|indoor/outdoor living)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:make memories|create memories|where memories are made|your dream home|home of your dreams|dream come true)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:below market|below (?:recent )?appraisals?|priced well below|best deal|wo[nu]'?t last)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:rural feel without being isolated|quiet rural feel|feels seamless)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:luxury at its finest|elegance at its finest|must (?:see|be seen))\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?]*\bthe layout is what (?:you|one) walk[s]? into[^.!?]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?]*\bit never leaves you hanging[^.!?]*[.!?]?\s*)re") \
  X(R"re((?im)(?:^|\n)\s*(?:the )?upgrades are real and visible[:;.]?\s*)re") \
  X(R"re((?i)(?:^|\s)(?:the )?one big thing[^.!?\n]*[.!?]\s*)re") \
  X(R"re((?i)[^.!?]*\bwhat makes this (?:home |property |place )?(?:stand|special|unique)[^.!?]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?]*\bthis home (?:offers|features|provides|delivers)\b[^.!?]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?]*\byou'?ll (?:find|discover|love)\b[^.!?]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\byou (?:do not|don'?t|never|won'?t|will not) (?:need|have) to (?:look|search|wait|keep)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\b(?:look no further|search no (?:more|further))\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?\n]*\bit(?:'?s| is)(?: all)?(?: already)?(?: right)? (?:there|here)\b[^.!?\n]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?]*\b(?:walk|step) into [^.!?]*and (?:you'?ll|feel)\b[^.!?]*[.!?]?\s*)re") \
  X(R"re((?i)[^.!?]*\bin this \d+-bedroom in [^.!?]*[.!?]\s*)re")
// clang-format on

namespace tressival::local_ai::patterns {

// Uses only the name and drops the pattern: the BOLD_STARS row becomes `const support::Regex&
// BOLD_STARS();`. Commas inside a pattern do not split the macro's arguments, because a raw string
// literal is a single token.
#define TV_DECLARE_FIXED_PATTERN(name, source) const support::Regex& name();
// Row order says nothing about the order of use, which the callers choose and which matters. IMAGE
// must run before LINK: "![Pool](p.jpg)" becomes "Pool", but LINK first would match from the
// bracket on and leave "!Pool". Groups differ by row too: PRICE_CLAIM reads "$2,400/mo" as "2,400"
// and "/mo", and skips "$95" because it wants at least three digits or commas.
TV_FIXED_PATTERNS(TV_DECLARE_FIXED_PATTERN)
#undef TV_DECLARE_FIXED_PATTERN

// Sentences urging the reader to hurry.
std::span<const support::Regex> PRESSURE_PATTERNS();
// Showpiece wording of small models.
std::span<const support::Regex> HYPE_PATTERNS();
// Refreshments, giveaways and contacts nobody offered, and closing flourishes.
std::span<const support::Regex> EVENT_EXTRA_PATTERNS();
// Generic advertising phrases.
std::span<const support::Regex> STOCK_PHRASE_PATTERNS();

// Both members are views and own nothing, so the characters behind them must outlive the entry. A
// string literal does; a name put together at run time needs storage of its own.
struct PatternSource {
  // For a row of the unnamed tables this is the only label, as such a row carries nothing but its
  // pattern.
  std::string_view name;
  // The pattern's text as the regex engine reads it, with flags such as `(?im)` inside, so
  // compiling it needs no separate options.
  std::string_view source;
};
// Every fixed pattern with its name; table entries are named "TABLE[i]".
std::span<const PatternSource> all_pattern_sources();

}  // namespace tressival::local_ai::patterns
