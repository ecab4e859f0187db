#pragma once
// The live page: HTML and script in one text, served as it is.
extern const char* const livePageHtml;
