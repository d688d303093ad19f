import { render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { HourCount } from '../lib/types';
import { HourChart } from './HourChart';

// uPlot as the chart's chunk meets it: whole, or as an engine may hand it over when uPlot
// stopped part-way through loading (its functions there, what it sets up after the fault not).
const plot = vi.hoisted(() => ({
  paths: undefined as unknown,
  construct: () => {},
  made: 0,
}));
vi.mock('uplot', () => ({
  default: class {
    static get paths() {
      return plot.paths;
    }
    constructor() {
      plot.construct();
      plot.made += 1;
    }
    destroy() {}
  },
}));

const hours: HourCount[] = [
  { Start: '2027-01-02T20:00:00+08:00', ItemsClaimed: 6 },
  { Start: '2027-01-02T21:00:00+08:00', ItemsClaimed: 2 },
];
const bars = () => () => null;

beforeEach(() => {
  plot.paths = { bars };
  plot.construct = () => {};
  plot.made = 0;
});

describe('HourChart when it cannot draw', () => {
  it.each([
    { name: 'uPlot missing its paths', paths: undefined, construct: () => {} },
    { name: 'uPlot paths without bars', paths: {}, construct: () => {} },
    {
      name: 'the draw throwing',
      paths: { bars },
      construct: () => {
        throw new TypeError('no canvas context');
      },
    },
  ])('$name: says so in the chart’s place and on the console', async ({ paths, construct }) => {
    plot.paths = paths;
    plot.construct = construct;
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});

    render(<HourChart hours={hours} />);

    expect(await screen.findByText('图表无法显示')).toBeTruthy();
    expect(screen.getByText('近 24 小时每小时认领条数（共 8 条）')).toBeTruthy();
    expect(screen.queryByRole('img')).toBeNull();
    expect(logged).toHaveBeenCalledTimes(1);
    expect(String(logged.mock.calls[0][0])).toContain('图表');
  });

  it('draws with the whole of uPlot and says nothing', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});

    render(<HourChart hours={hours} />);

    await waitFor(() => expect(plot.made).toBe(1));
    expect(screen.queryByText('图表无法显示')).toBeNull();
    expect(screen.getByRole('img', { name: '近 24 小时每小时认领条数，共 8 条' })).toBeTruthy();
    expect(logged).not.toHaveBeenCalled();
  });
});
