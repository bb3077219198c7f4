#!/usr/bin/env python3
"""Recomputes the example model fda_stat_ag33 without keelo.

    python3 example_reference.py MODEL_DIR [--extract PATH] [--policy ID]

MODEL_DIR holds the CSV inputs that `keelo template fda_stat_ag33` writes;
--extract replaces its extract.csv. The script walks each policy month by
month and path by path in plain loops, following the column definitions of
fda_stat_ag33.morl, and prints one line per value:

    policy_metadata,<policy id>,<column>,<value>
    carvm,<policy id>,<column>,<value>

Floats are printed with repr (the shortest text that reads back to the same
double), so the values can be compared with keelo's CSV output exactly.

The arithmetic follows keelo's rules, not Python's:
- `/` rounds both operands to single precision, divides and rounds the
  quotient to single precision, whatever the operand types;
- the other operators work in the promoted type of their operands: an f32
  and an integer give an f32 (the integer rounded to f32 first); anything
  with an f64 gives an f64; `^` with an f64 base is the double-precision
  power, with an exponent of 0.5 the correctly rounded square root;
- a float stored into an `int` column is truncated toward zero;
- `$max` of two floats is maxNum (the second argument wins on equality or
  when the first is NaN), `$max_range` skips NaN and starts from -DBL_MAX;
- `$days360` works on the calendar fields of local dates, and `$date` makes
  local midnight, so the issue date keeps its calendar fields in every time
  zone and none of the numbers depends on the zone.
"""

import argparse
import csv
import math
import os
import struct
import sys

MONTHS = 1001
PY_ROWS = 21
DBL_MAX = sys.float_info.max


def f32(x):
    """x rounded to the nearest single-precision value."""
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def div(a, b):
    """keelo's `/`: single-precision quotient of single-precision operands."""
    a, b = f32(a), f32(b)
    if b == 0.0:
        if a == 0.0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return f32(a / b)


def fpow(base, exponent):
    """`^` with an f64 result."""
    if exponent == 0.5:
        return math.sqrt(base)
    return math.pow(base, exponent)


def fmax(x1, x2):
    """`$max` of two floats (maxNum, second argument wins on a tie)."""
    if math.isnan(x2):
        return x1
    return x1 if x1 > x2 else x2


def max_range(values):
    acc = -DBL_MAX
    for v in values:
        if not math.isnan(v) and v > acc:
            acc = v
    return acc


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def to_bool(text):
    return text.strip().lower() == "true"


def is_leap(y):
    return y % 400 == 0 or (y % 100 != 0 and y % 4 == 0)


def is_last_of_february(y, m, d):
    return m == 2 and d == (29 if is_leap(y) else 28)


def days360(start, end):
    y1, m1, d1 = start
    y2, m2, d2 = end
    a = is_last_of_february(y1, m1, d1)
    b = is_last_of_february(y2, m2, d2)
    if a:
        d1 = 30
    if a and b:
        d2 = 30
    if d1 == 31:
        d1 = 30
    if d2 == 31 and d1 >= 30:
        d2 = 30
    return (y2 - y1) * 360 + (m2 - m1) * 30 + (d2 - d1)


class Inputs:
    def __init__(self, model_dir, extract_path):
        self.extract = read_csv(extract_path)
        self.plans = read_csv(os.path.join(model_dir, "plan_code_values.csv"))
        self.decrements = read_csv(os.path.join(model_dir, "non_elect_decrement_rates.csv"))
        self.rates = [
            {
                "year": int(r["Issue_Year"]),
                "cash": to_bool(r["Cash_Settlements"]),
                "guar": to_bool(r["Guarantees"]),
                "lower": int(r["Guar_Duration_Lower"]),
                "upper": int(r["Guar_Duration_Upper"]),
                "type": r["Type"],
                "rate": float(r["Rate_%"]),
            }
            for r in read_csv(os.path.join(model_dir, "stat_discount_rates.csv"))
        ]

    def plan_value(self, plan_code, column):
        for row in self.plans:
            if row["Plan Code"] == plan_code:
                return int(row[column])
        return 0

    def rate_percent(self, year, lower_below, upper_at_least, kind):
        for r in self.rates:
            if (r["year"] == year and r["cash"] and not r["guar"] and r["lower"] < lower_below
                    and r["upper"] >= upper_at_least and r["type"] == kind):
                return r["rate"]
        return 0.0


# values: the model constants.
VAL_DATE = (2024, 9, 30)
MIN_GUAR_ANN_RATE = 0.01
MIN_ANN_YEARS = 10
A_EQ_AX = div(1 - fpow(1 + MIN_GUAR_ANN_RATE, -MIN_ANN_YEARS), MIN_GUAR_ANN_RATE)
SURR_CHARGE_PERCENT = [8, 8, 8, 7, 6, 5, 4, 3, 2, 1, 0]


def policy_metadata(inputs, pol):
    iss = (int(pol["Iss Year"]), int(pol["Iss Month"]), int(pol["Iss Day"]))
    frac = div(days360(iss, VAL_DATE), 30.0)
    month_at_val = math.ceil(frac) if frac >= 0 else math.floor(frac)
    month_in_year = month_at_val % 12
    if month_in_year == 0:
        month_in_year = 12
    plan = pol["Plancode"]
    return {
        "policy_number": pol["Policy ID"],
        "issue_date": "%04d-%02d-%02d" % iss,
        "policy_month_fraction": frac,
        "policy_month_at_val": month_at_val,
        "month_in_policy_year_at_val": month_in_year,
        "policy_year_at_val": math.ceil(div(month_at_val, 12)),
        "window_month": inputs.plan_value(plan, "Window Month"),
        "maturity_age": inputs.plan_value(plan, "Maturity Age"),
        "guarantee_rate_period": inputs.plan_value(plan, "Gtd Period Init"),
        "csv_val_disc_rate": div(inputs.rate_percent(iss[0], 0, 5, "B"), 100.0),
        "non_elect_val_disc_rate": div(inputs.rate_percent(iss[0], 0, 5, "A"), 100.0),
    }


def annuitization_rates(inputs, pol):
    """py_assumptions_by_pol.val_annuitization_discount_rate by policy year index."""
    year = int(pol["Iss Year"])
    duration = int(pol["Guarantee Duration"])
    out = []
    for t in range(PY_ROWS):
        m = max(t + 1, duration)
        out.append(div(inputs.rate_percent(year, m, m, "A"), 100))
    return out


def time_rows(inputs, pol, meta, ann_rates):
    """The vtable `time` of one policy, a dict per month."""
    iss_age = int(pol["Iss Age"])
    iss_day = int(pol["Iss Day"])
    male = pol["Sex"] == "M"
    current = float(pol["Current Rate"])
    minimum = float(pol["Minimum Guaranteed Rate"])
    dec = inputs.decrements
    rows = []
    for t in range(MONTHS):
        p = rows[t - 1] if t > 0 else None
        r = {}
        r["policy_month"] = meta["policy_month_at_val"] if t == 0 else p["policy_month"] + 1
        r["month_in_policy_year"] = (meta["month_in_policy_year_at_val"] if t == 0
                                     else p["month_in_policy_year"] % 12 + 1)
        r["policy_year"] = (meta["policy_year_at_val"] if t == 0
                            else p["policy_year"] + (1 if p["month_in_policy_year"] == 12 else 0))
        py = r["policy_year"]
        age = iss_age + py - 1
        r["is_end_of_policy_year"] = r["month_in_policy_year"] == 12
        r["is_window_month"] = meta["window_month"] == r["policy_month"]
        r["isnt_matured"] = age < meta["maturity_age"]
        r["days_interest"] = iss_day if t == 0 else 30
        r["cumulative_days"] = r["days_interest"] + (0 if t == 0 else p["cumulative_days"])
        r["credited_rate_annual"] = (current if py <= meta["guarantee_rate_period"]
                                     or py == meta["policy_year_at_val"] else minimum)
        capped_py = min(len(SURR_CHARGE_PERCENT) - 1, py - 1)
        # f32 quotient times an integer: an f32 product.
        r["surr_charge_rate"] = f32(div(SURR_CHARGE_PERCENT[capped_py], 100)
                                    * (0 if r["is_window_month"] else 1))
        a = dec[min(len(dec) - 1, age)]
        mort = float(a["annual_mort_rate_m"] if male else a["annual_mort_rate_f"])
        dis = float(a["annual_disability_rate"])
        nh = div(float(a["m_nh_rate_per_100"] if male else a["f_nh_rate_per_100"]), 100)
        nh_cont = float(a["m_nh_cont_rate_60day"] if male else a["f_nh_cont_rate_60day"])
        lives_bom = 1.0 if t == 0 else p["lives_eom"] * (1 if r["isnt_matured"] else 0)
        q_annual = 1 - (1 - mort) * (1 - dis) * (1 - nh * nh_cont)
        q_monthly = 1 - fpow(1 - q_annual, div(div(r["days_interest"], 30), 12))
        d = lives_bom * q_monthly
        r["d_nonelect_monthly"] = d
        r["lives_eom"] = lives_bom - d
        ann_rate = ann_rates[min(20, py - 1)]
        r["annuitization_val_rate"] = ann_rate
        b_eq_ax = div(1 - fpow(1 + ann_rate, -MIN_ANN_YEARS), ann_rate)
        r["PV_1_dollar_ann_benefit"] = div(b_eq_ax, A_EQ_AX)
        rows.append(r)
    return rows


def projection_pv_benefits(pol, meta, time, path):
    """pv_benefit of the vtable `projection` for one withdrawal path."""
    fund_start = float(pol["Fund Value At Policy Year Start"])
    window = meta["window_month"]
    out = []
    p = None
    for t in range(MONTHS):
        tm = time[t]
        eoy = 1 if tm["is_end_of_policy_year"] else 0
        av_bom = fund_start if t == 0 else p["av_eom"]
        av_for_interest = av_bom + 0.0 - 0.0
        crediting_factor = fpow(1 + tm["credited_rate_annual"], div(div(tm["days_interest"], 30), 12))
        interest = av_for_interest * (crediting_factor - 1)
        av_halfway = av_for_interest * fpow(crediting_factor, div(1, 2))
        av_before_pwd = av_for_interest + interest
        scr = tm["surr_charge_rate"]
        if t == 0:
            free = av_before_pwd if scr == 0 else 0.1 * fund_start
        elif (1 if scr == 0 else 0) * (0 if tm["is_window_month"] else 1) != 0:
            free = av_before_pwd
        elif time[t - 1]["is_end_of_policy_year"]:
            free = 0.1 * av_bom
        else:
            free = p["free_wd_amount"] - p["free_wd_taken"]
        taken = float(path) * free * eoy
        av_eom = av_before_pwd - taken
        surr_charge = scr * (av_before_pwd * (1 - float(path) * 0.1 * eoy) - free)
        csv_eom = fmax(0.0, av_eom - surr_charge)
        lives_eom = tm["lives_eom"]
        non_elective_benefit = av_halfway * tm["d_nonelect_monthly"]
        decremented_pwd = taken * lives_eom
        decremented_ann_benefit = av_eom * lives_eom * tm["PV_1_dollar_ann_benefit"]
        # -(days / 2 + previous cumulative days): an f32 sum, negated.
        half_days = f32(div(tm["days_interest"], 2) + f32(0 if t == 0 else time[t - 1]["cumulative_days"]))
        non_elect_disc = fpow(1 + meta["non_elect_val_disc_rate"], div(div(-half_days, 30), 12))
        csv_disc = fpow(1 + meta["csv_val_disc_rate"], div(div(-tm["cumulative_days"], 30), 12))
        ann_disc = fpow(1 + tm["annuitization_val_rate"], div(-tm["cumulative_days"], 360))
        alive = (1 if tm["isnt_matured"] else 0) * (1 if av_bom > 0 else 0)
        cum_ne = alive * (non_elective_benefit * non_elect_disc + (0.0 if t == 0 else p["cum_ne"]))
        pv_csv = csv_eom * lives_eom * csv_disc
        cum_pwd = 0.0 if t == 0 else (csv_disc * decremented_pwd + p["cum_pwd"]) * (1 if av_bom > 0 else 0)
        pv_ann = decremented_ann_benefit * ann_disc
        tested = ((1 if window > 120 else 0) * eoy) != 0 or window <= 120
        pv_benefit = cum_ne + fmax(pv_csv, pv_ann) + cum_pwd if tested else 0.0
        out.append(pv_benefit)
        p = {"av_eom": av_eom, "free_wd_amount": free, "free_wd_taken": taken,
             "cum_ne": cum_ne, "cum_pwd": cum_pwd}
    return out


def text(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        return repr(v)
    return str(v)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("model_dir")
    ap.add_argument("--extract", help="extract.csv to use instead of MODEL_DIR's")
    ap.add_argument("--policy", help="compute only the policy with this identifier")
    args = ap.parse_args()
    inputs = Inputs(args.model_dir, args.extract or os.path.join(args.model_dir, "extract.csv"))
    lines = []
    for pol in inputs.extract:
        if args.policy is not None and pol["Policy ID"] != args.policy:
            continue
        meta = policy_metadata(inputs, pol)
        time = time_rows(inputs, pol, meta, annuitization_rates(inputs, pol))
        no_wd = max_range(projection_pv_benefits(pol, meta, time, 0))
        free_wd = max_range(projection_pv_benefits(pol, meta, time, 1))
        pid = pol["Policy ID"]
        for name, value in meta.items():
            lines.append("policy_metadata,%s,%s,%s" % (pid, name, text(value)))
        for name, value in (("policy_number", pid), ("max_pv_no_wd", no_wd),
                            ("max_pv_free_wd", free_wd), ("carvm_reserve", fmax(no_wd, free_wd))):
            lines.append("carvm,%s,%s,%s" % (pid, name, text(value)))
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
