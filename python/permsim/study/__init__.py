"""Studies: many runs of one deck with varied parameters, on this machine or on a Slurm cluster."""
