/*
 * Turns typed text into integers. ReadNumber and SkipBlanks move one shared index through the
 * text, gathering an optional sign and digits into a long long. ParseSignedInt then demands that
 * only blanks follow and rejects values beyond int, while DecimalValue ignores what follows and
 * clamps instead.
 */
#include "dialogs/number_text.h"

#include <climits>

namespace {

// Reads [sign]digits from position i; false when no digit follows.
bool ReadNumber(const QString& t, int& i, long long* out) {
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    int start = i;
    long long v = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
        // Past this point v stops growing while digits are still consumed; it already exceeds
        // INT_MAX, so both callers still see it as out of range.
        if (v <= LLONG_MAX / 10 - 10)
            v = v * 10 + (t[i].unicode() - u'0');
        ++i;
    }
    *out = negative ? -v : v;
    return i > start;
}

void SkipBlanks(const QString& t, int& i) {
    while (i < t.size() && (t[i] == u' ' || t[i] == u'\t'))
        ++i;
}

} // namespace

bool ParseSignedInt(const QString& text, int* value) {
    int i = 0;
    SkipBlanks(text, i);
    long long v = 0;
    if (!ReadNumber(text, i, &v))
        return false;
    SkipBlanks(text, i);
    if (i != text.size() || v < INT_MIN || v > INT_MAX)
        return false;
    *value = int(v);
    return true;
}

int DecimalValue(const QString& text) {
    int i = 0;
    SkipBlanks(text, i);
    long long v = 0;
    if (!ReadNumber(text, i, &v))
        return 0;
    if (v < INT_MIN)
        return INT_MIN;
    if (v > INT_MAX)
        return INT_MAX;
    return int(v);
}
