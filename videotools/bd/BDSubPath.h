#pragma once

// A play list's sub path; sub paths are neither read nor written.
struct BDSubPath {};
