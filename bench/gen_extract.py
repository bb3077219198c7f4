#!/usr/bin/env python3
"""Writes an extract.csv of N policies for the built-in example model.

bench/gen_extract.py makes inputs of any size for fda_stat_ag33, the model
that `keelo template fda_stat_ag33` writes, so that a whole run can be timed
on a realistic book of business (bench/run_example.sh does that). The file
has the columns, order, formats and CR LF line ends of the template's own
extract.csv; its policies are varied but stay inside what the other inputs
cover, so that no lookup of the model misses and no index leaves its table:

- every plan code is one of plan_code_values.csv, and the guarantee duration
  is that plan's initial guarantee period;
- every issue year is one for which stat_discount_rates.csv has the rates
  the model looks up (cash settlement, no guarantee, types A and B, every
  guarantee-duration band), and every issue date lies before the valuation
  date of the module's `values` table, so a policy is at least in its first
  month there;
- issue ages keep the attained age at valuation below the plan's maturity
  age and inside non_elect_decrement_rates.csv;
- policy identifiers are unique 10-digit texts, some with a leading 0.

The same N and --seed give the same file byte for byte.

    python3 bench/gen_extract.py 1000 --seed 1 -o /tmp/model/extract.csv
"""

import argparse
import csv
import datetime
import io
import os
import random
import re
import sys

HEADER = [
    "Plancode",
    "Policy ID",
    "Iss Age",
    "Iss Day",
    "Iss Month",
    "Iss Year",
    "Sex",
    "Current Guarantee Fund 1 Value",
    "Fund Value At Policy Year Start",
    "Bonus Interest Rate",
    "Guarantee Duration",
    "Company",
    "Minimum Guaranteed Rate",
    "Current Rate",
]

COMPANIES = [
    ("Sample Life Insurance Company", 6),
    ("Sample Annuity Company of New York", 2),
    ("Example Mutual Life", 1),
]

# Highest policy year the model looks up valuation rates for (the vtable
# py_assumptions_by_pol has 21 rows).
LAST_RATE_POLICY_YEAR = 21

DEFAULT_TEMPLATE_DIR = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "src", "cli", "templates", "fda_stat_ag33"
)


def read_rows(directory, name):
    with open(os.path.join(directory, name), newline="", encoding="ascii") as f:
        return list(csv.DictReader(f))


def valuation_date(directory):
    """The date of `values.val_date` in the module."""
    with open(os.path.join(directory, "fda_stat_ag33.morl"), encoding="ascii") as f:
        text = f.read()
    match = re.search(r"val_date\s*<date>\s*:\s*\$date\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)", text)
    if match is None:
        sys.exit("gen_extract: no val_date <date>: $date(y, m, d) in fda_stat_ag33.morl")
    return datetime.date(*(int(g) for g in match.groups()))


def plans(directory):
    """(plan code, initial guarantee period, maturity age) of every plan."""
    return [
        (row["Plan Code"], int(row["Gtd Period Init"]), int(row["Maturity Age"]))
        for row in read_rows(directory, "plan_code_values.csv")
    ]


def covered_issue_years(directory, longest_guarantee):
    """Issue years whose valuation rates cover every lookup of the model.

    With cash settlement and no guarantee, the model looks up a type B and a
    type A rate of a band whose lower bound is below 0 and whose upper bound
    is at least 5, and the type A rate of the band lower < m <= upper for
    every duration m from 1 to the larger of the last policy year it
    projects rates for and the guarantee duration.
    """
    bands = {}
    for row in read_rows(directory, "stat_discount_rates.csv"):
        if row["Cash_Settlements"] != "True" or row["Guarantees"] != "False":
            continue
        key = (int(row["Issue_Year"]), row["Type"])
        bands.setdefault(key, []).append((int(row["Guar_Duration_Lower"]), int(row["Guar_Duration_Upper"])))

    def first_band_covered(year, kind):
        return any(lower < 0 and upper >= 5 for lower, upper in bands.get((year, kind), []))

    def duration_covered(year, m):
        return any(lower < m <= upper for lower, upper in bands.get((year, "A"), []))

    durations = range(1, max(LAST_RATE_POLICY_YEAR, longest_guarantee) + 1)
    return [
        year
        for year in sorted({year for year, _ in bands})
        if first_band_covered(year, "A")
        and first_band_covered(year, "B")
        and all(duration_covered(year, m) for m in durations)
    ]


def oldest_age(directory):
    return max(int(row["attained_age"]) for row in read_rows(directory, "non_elect_decrement_rates.csv"))


def months_between(earlier, later):
    return (later.year - earlier.year) * 12 + later.month - earlier.month


def rate_text(value):
    """A rate as the template writes it: 0.01, 0.0315, 0.035."""
    text = f"{value:.4f}".rstrip("0")
    return text + "0" if text.endswith(".") else text


def minimum_guaranteed_rate(issue_year):
    if issue_year < 2003:
        return 0.03
    if issue_year < 2010:
        return 0.015
    return 0.01


def policy_ids(rng, count):
    """Unique 10-digit identifiers; about one in ten begins with 0."""
    seen = set()
    while len(seen) < count:
        seen.add(rng.randrange(10**10))
    ids = sorted(seen)
    rng.shuffle(ids)
    return [f"{value:010d}" for value in ids]


def generate(count, seed, directory):
    rng = random.Random(seed)
    val_date = valuation_date(directory)
    plan_list = plans(directory)
    years = covered_issue_years(directory, max((guarantee for _, guarantee, _ in plan_list), default=0))
    max_age = oldest_age(directory)
    # Dates strictly before the valuation month start, so that every policy
    # is in its first policy month or later at the valuation date.
    latest_issue = val_date.replace(day=1) - datetime.timedelta(days=1)
    years = [year for year in years if year <= latest_issue.year]
    if not years or not plan_list:
        sys.exit("gen_extract: the rate tables cover no issue year before the valuation date")
    # Mostly recent business, with a tail of old policies.
    recent = [year for year in years if year >= val_date.year - 15] or years
    company_names = [name for name, _ in COMPANIES]
    company_weights = [weight for _, weight in COMPANIES]

    out = io.StringIO(newline="")
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(HEADER)
    for policy_id in policy_ids(rng, count):
        plan, guarantee, maturity_age = rng.choice(plan_list)
        while True:
            year = rng.choice(recent) if rng.random() < 0.8 else rng.choice(years)
            issue = datetime.date(year, rng.randint(1, 12), rng.randint(1, 28))
            if issue <= latest_issue:
                break
        years_in_force = months_between(issue, val_date) // 12 + 1
        # Attained age at valuation at most two below maturity and the table.
        highest_issue_age = min(85, maturity_age - 2, max_age) - years_in_force
        lowest_issue_age = min(35, highest_issue_age)
        issue_age = rng.randint(max(0, lowest_issue_age), max(0, highest_issue_age))
        sex = "M" if rng.random() < 0.45 else "F"

        minimum = minimum_guaranteed_rate(year)
        current = round(minimum + rng.choice([0, 0, 0.005, 0.01, 0.015, 0.02, 0.025]) + rng.randint(0, 9) * 0.0005, 4)
        # Premiums of a few thousand up to about a million, log-uniform.
        fund_at_year_start = round(10 ** rng.uniform(3.5, 6.0))
        months_into_year = months_between(issue, val_date) % 12
        fund_now = round(fund_at_year_start * (1 + current) ** (months_into_year / 12))

        writer.writerow(
            [
                plan,
                policy_id,
                issue_age,
                issue.day,
                issue.month,
                issue.year,
                sex,
                fund_now,
                fund_at_year_start,
                "",
                guarantee,
                rng.choices(company_names, company_weights)[0],
                rate_text(minimum),
                rate_text(current),
            ]
        )
    return out.getvalue()


def main():
    parser = argparse.ArgumentParser(description="Write an extract.csv of N policies for fda_stat_ag33.")
    parser.add_argument("count", type=int, metavar="N", help="number of policies")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    parser.add_argument("-o", "--output", help="file to write (default: standard output)")
    parser.add_argument(
        "--template-dir",
        default=DEFAULT_TEMPLATE_DIR,
        help="directory with the template's module and rate tables (default: the source tree's copy)",
    )
    args = parser.parse_args()
    if args.count < 0:
        parser.error("N must not be negative")
    text = generate(args.count, args.seed, args.template_dir)
    if args.output:
        with open(args.output, "w", newline="", encoding="ascii") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
