#pragma once
// Shared test helpers: fixtures live beside this file.
