"""Ensemble statistics of a study: the spread of every result over the finished cases, and the
P10-P50-P90 band of a quantity over time. P10 is the value 10 % of the cases lie below (the
10th percentile, linear between cases), P90 the value 90 % lie below."""
import numpy as np
import pandas as pd

PERCENTILES = (10, 50, 90)
BAND_POINTS = 200
NOT_RESULTS = {"case", "status", "rank"}


def table(results, parameters, units):
    """statistics.csv: one row a numeric result: its unit, the count of cases with a value,
    mean, P10, P50, P90, min and max."""
    finished = results[results["status"] == "finished"] if "status" in results else results
    rows = []
    for column in results.columns:
        if column in NOT_RESULTS or column in parameters:
            continue
        values = pd.to_numeric(finished[column], errors="coerce").dropna().to_numpy(float)
        row = {"result": column, "unit": units.get(column, ""), "count": len(values)}
        if len(values):
            p10, p50, p90 = np.percentile(values, PERCENTILES)
            row.update(mean=values.mean(), p10=p10, p50=p50, p90=p90, min=values.min(), max=values.max())
        rows.append(row)
    columns = ["result", "unit", "count", "mean", "p10", "p50", "p90", "min", "max"]
    return pd.DataFrame(rows, columns=columns)


def band(curves, points=BAND_POINTS):
    """(times, p10, p50, p90) of curves [(times, values), ...] on one grid of times, up to the
    end that every case reaches (cases end up to half a step apart: past that end the band would
    jump as they drop out). When some case ends before half the longest run, the band goes on
    as long as half of the cases reach, and is drawn where at least two do."""
    curves = [(np.asarray(t, float), np.asarray(v, float)) for t, v in curves if len(t)]
    if len(curves) < 2:
        return None
    ends = sorted(t[-1] for t, _ in curves)
    start = min(t[0] for t, _ in curves)
    end = ends[0] if ends[0] - start >= 0.5 * (ends[-1] - start) else ends[(len(ends) - 1) // 2]
    grid = np.linspace(start, end, points)
    stack = np.full((len(curves), points), np.nan)
    for k, (t, v) in enumerate(curves):
        keep = np.isfinite(v)
        if keep.sum() < 1:
            continue
        inside = (grid >= t[keep][0]) & (grid <= t[keep][-1])
        stack[k, inside] = np.interp(grid[inside], t[keep], v[keep])
    enough = np.sum(np.isfinite(stack), axis=0) >= 2
    out = np.full((3, points), np.nan)
    if enough.any():
        out[:, enough] = np.nanpercentile(stack[:, enough], PERCENTILES, axis=0)
    return grid, out[0], out[1], out[2]
