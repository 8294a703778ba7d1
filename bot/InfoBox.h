#pragma once

// The product's fixed texts: who it is and how to reach its author.

#include <QByteArray>
#include <QByteArrayList>

namespace Product {
inline constexpr char Name[] = "Tervalon";
inline constexpr char Version[] = "Version 1.00";
inline constexpr char AuthorHandle[] = "Valkenaar";
inline constexpr char AuthorEmail[] = "tervalon.bot@example.com";
inline constexpr char AuthorHomepage[] = "www.example.com/tv";
// The IRC real name at registration and the QUIT message.
inline constexpr char Banner[] = "Tervalon IRC bot by Valkenaar";
} // namespace Product

// "\x02\x03" "15,1|": bold, light grey on black, the box's left border.
QByteArray BoxLineStart();

// The seven lines of the box that answers "!info", as sent.
QByteArrayList InfoBox();
