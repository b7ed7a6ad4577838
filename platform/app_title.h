#pragma once
// The application title; set on window titles directly, never as the
// application display name (Qt would append it to every window title).
inline constexpr const char* kApplicationTitle = "Zorvane (QVX)";
