// Review comments (object class 35): a group holding the comment's
// outline and body text under a header the class makes: a band, the
// author's name and the date, and a small box in the author's colour.
// The author is an index into the presentation's name table, whose filter
// shows and hides every comment of an author.
#pragma once

#include "presentation/pages.h"

#include <ctime>
#include <string>

inline constexpr WORD CMT_CLASS = 35;
inline constexpr WORD CMT_RECORD = 1000 + CMT_CLASS;
inline constexpr size_t CMT_RECORD_BYTES = 66;
inline constexpr size_t CMT_DATE_SIZE = 64;

// Packed: a class's own data follows its base classes' at any offset.
struct __attribute__((packed)) CmtData {
    int16_t author; // name-table index; 0 and 255 mean none
    int32_t time;   // seconds since the epoch, when made or copied
    char date[CMT_DATE_SIZE]; // as read from the file; empty for a new comment
};

int CmtRegister();
GRParam CmtProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
CmtData* CmtOf(GRObject* object);
// Library index of an author's colour.
WORD CmtAuthorColor(int author);
// Makes the header parts around the outline and the body text.
int CmtBuild(GRContext* context, GRObject* group, int author, GRObject* outline, GRObject* body);
// Writes the header text: the author's name (or the no-author label) and
// the date (the stored text, else the time formatted).
void CmtSetHeader(GRObject* comment, const char* authorName, int noAuthor, const char* dateText);
// A comment in the rectangle by the author, with the body text.
GRObject* CmtCreate(GRContext* context, int author, const GRRect* rect, const char* authorName,
                    const char* bodyText);
void CmtSetAuthor(GRObject* comment, int author);
GRObject* CmtHeaderText(GRObject* comment); // the group's second child
GRObject* CmtBodyText(GRObject* comment);   // the child before the last
// The name shown in the header for an author name: cut to `limit`
// characters with "..." when longer.
std::string CmtShortName(const char* name, size_t limit);
