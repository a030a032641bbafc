// Crystallographic library: public entry point.
#pragma once
