// The month calendar control.
#include "ComCtrls.h"

#include <ctime>

TMonthCalendar::TMonthCalendar(TComponent* AOwner) : TWinControl(AOwner), FDate(Today()) { SetBounds(0, 0, 191, 154); }

// Today builds the date from the local time: tm_year counts from 1900 and tm_mon from 0, so both
// are shifted before they become a year and a month.
std::chrono::year_month_day TMonthCalendar::Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

void TMonthCalendar::SetDate(std::chrono::year_month_day value) {
    // An invalid date, such as February 30, and the date already held are both ignored, so Changed
    // runs only on a real change.
    if (!value.ok() || value == FDate) return;
    FDate = value;
    Changed();
}
