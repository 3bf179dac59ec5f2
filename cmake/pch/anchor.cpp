// The precompiled header's own translation unit: it only gives the header a target to be
// compiled in.
