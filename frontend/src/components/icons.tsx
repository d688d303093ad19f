interface IconProps {
  className?: string;
}

function Outline({ className = 'h-6 w-6', d }: IconProps & { d: string }) {
  return (
    <svg className={`shrink-0 stroke-current ${className}`} fill="none" viewBox="0 0 24 24" aria-hidden="true">
      <path strokeLinecap="round" strokeLinejoin="round" strokeWidth={2} d={d} />
    </svg>
  );
}

export const UsersIcon = (p: IconProps) => (
  <Outline
    {...p}
    d="M17 20h5v-2a3 3 0 00-5.356-1.857M17 20H7m10 0v-2c0-.656-.126-1.283-.356-1.857M7 20H2v-2a3 3 0 015.356-1.857M7 20v-2c0-.656.126-1.283.356-1.857m0 0a5.002 5.002 0 019.288 0M15 7a3 3 0 11-6 0 3 3 0 016 0zm6 3a2 2 0 11-4 0 2 2 0 014 0zM7 10a2 2 0 11-4 0 2 2 0 014 0z"
  />
);

export const CrossCircleIcon = (p: IconProps) => (
  <Outline {...p} d="M10 14l2-2m0 0l2-2m-2 2l-2-2m2 2l2 2m7-2a9 9 0 11-18 0 9 9 0 0118 0z" />
);

export const TickCircleIcon = (p: IconProps) => <Outline {...p} d="M9 12l2 2 4-4m6 2a9 9 0 11-18 0 9 9 0 0118 0z" />;

export const CrossIcon = (p: IconProps) => <Outline {...p} d="M6 18L18 6M6 6l12 12" />;

export const PlayCircleIcon = (p: IconProps) => (
  <Outline
    {...p}
    d="M14.752 11.168l-3.197-2.132A1 1 0 0010 9.87v4.263a1 1 0 001.555.832l3.197-2.132a1 1 0 000-1.664zM21 12a9 9 0 11-18 0 9 9 0 0118 0z"
  />
);
