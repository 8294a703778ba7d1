// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The product's fixed texts: who it is and how to reach its author.

namespace Product {
inline constexpr char Name[] = "Tervalon";
inline constexpr char Version[] = "Version 1.00";
inline constexpr char AuthorHandle[] = "Valkenaar";
inline constexpr char AuthorEmail[] = "tervalon.bot@example.com";
inline constexpr char AuthorHomepage[] = "www.example.com/tv";
// The IRC real name at registration and the QUIT message.
inline constexpr char Banner[] = "Tervalon IRC bot by Valkenaar";
} // namespace Product
